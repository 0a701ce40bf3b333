// kivcoltype.cpp - type compatibility, column description texts, the name
// and value lists of a row, column lookups and the before/after comparison.
#include "kivcoltype.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kivenv.h"
#include "kivfmt.h"
#include "kivmsg.h"
#include "kivparm.h"

namespace {

// Rules: 0 target length >= source length; 1 target length >= twice the
// source length; 2 target length >= the row's minimum; 3 always.
struct CompatRow {
    // Both types are stored without the nullable bit; minimum is read by rule 2 only.
    int src, tgt, rule, minimum;
};
// Each row holds for one direction: 452 to 448 needs a target at least as long, while 448 to 452
// passes at any length. The row of -1 ends the scan and must stay last.
const CompatRow COMPATIBLE_TYPES[] = {
    {456, 448, 0, 0}, {456, 408, 0, 0}, {448, 456, 0, 0}, {472, 464, 0, 0}, {464, 472, 0, 0},
    {452, 448, 0, 0}, {464, 448, 1, 0}, {468, 452, 1, 0}, {468, 448, 1, 0}, {988, 408, 0, 0},
    {988, 404, 0, 0}, {408, 988, 2, 0}, {404, 988, 2, 0}, {448, 452, 3, 0}, {392, 384, 3, 0},
    {384, 392, 0, 0}, {392, 2448, 0, 0}, {448, 408, 0, 0}, {500, 496, 0, 0}, {500, 484, 0, 0},
    {-1, -1, -1, -1}};

// Directional as well, and ended by its own -1 row.
const int COMPATIBLE_MAPPING_WITH_XML_TYPE[][2] = {
    {988, 408}, {988, 404}, {448, 988}, {452, 988}, {-1, -1}};

// Integer digits a SMALLINT needs in a DECIMAL target.
constexpr unsigned kSmallintDigits = 5;

// These are the types whose length is a word of precision and scale, so such lengths must not be
// compared as plain numbers.
bool isDecimalKind(unsigned t) { return t == 484 || t == 488 || t == 504; }

// Expects the type with the nullable bit already cleared: 448 gives "varchar", but 449 would give
// "unknown".
const char* typeWord(unsigned t) {
    switch (t) {
        case 500: return "smallint";
        case 452: return "char";
        case 448: return "varchar";
        case 384: return "date";
        case 496: return "integer";
        case 456: return "long varchar";
        case 480: return "double";
        case 996: return "decfloat";
        case 388: return "time";
        case 392: return "timestamp";
        case 2448: return "timestamp with time zone";
        case 484: return "decimal";
        case 460: return "C string";
        case 492: return "bigint";
        case 468: return "graphic";
        case 472: return "long vargraphic";
        case 464: return "vargraphic";
        case 404: return "blob";
        case 408: return "clob";
        case 412: return "dbclob";
        case 988: return "xml";
        case 964: return "clob locator";
        case 968: return "dbclob locator";
        case 960: return "blob locator";
        default: return "unknown";
    }
}

}  // namespace

// A length word of 519 (0x0207) yields precision 7 and scale 2.
void getPrecisionScale(unsigned int& precision, unsigned int& scale, unsigned int length) {
    precision = length & 0xFF;
    scale = (length >> 8) & 0xFF;
}

// The checks run in a fixed order that decides which code is reported: a missing mapping comes
// before a nullability conflict, and that before a length problem. Equal types skip the table and
// are compared by their own rules.
int chkCompatibleType(unsigned short srcType, unsigned int srcLen, unsigned short tgtType,
                      unsigned int tgtLen) {
    // The lowest bit of a type marks a nullable column, so 449 is a nullable 448. It is read here
    // and then masked off for all type comparisons.
    const bool nullFails = (srcType & 1) && !(tgtType & 1);
    const unsigned s = srcType & ~1u, t = tgtType & ~1u;
    if (s != t) {
        const CompatRow* row = nullptr;
        for (const CompatRow* r = COMPATIBLE_TYPES; r->src != -1; ++r)
            if (static_cast<unsigned>(r->src) == s && static_cast<unsigned>(r->tgt) == t) row = r;
        if (!row) return COL_RC_NO_MAPPING;
        if (nullFails) return COL_RC_NULLABLE;
        // Decided before the rule switch, because the target length is a length word and the row's
        // rule 0 would compare it as a plain number. DECIMAL(7,2) leaves 7 - 2 = 5 integer digits
        // and fits; DECIMAL(6,2) leaves 4 and gives COL_RC_TOO_SHORT.
        if (s == 500 && t == 484) {
            // A SMALLINT needs five integer digits in the target.
            unsigned p, sc;
            getPrecisionScale(p, sc, tgtLen);
            // The test p >= sc comes first because both are unsigned and the subtraction would
            // wrap around.
            return p >= sc && p - sc >= kSmallintDigits ? 0 : COL_RC_TOO_SHORT;
        }
        bool ok = true;
        switch (row->rule) {
            case 0: ok = tgtLen >= srcLen; break;
            // The factor is 64 bits wide so that doubling a large srcLen cannot wrap. A graphic of
            // length 10 needs a char target of at least 20.
            case 1: ok = tgtLen >= 2ull * srcLen; break;
            case 2: ok = tgtLen >= static_cast<unsigned>(row->minimum); break;
            default: break;
        }
        return ok ? 0 : COL_RC_TOO_SHORT;
    }
    if (nullFails) return COL_RC_NULLABLE;
    // Two timestamps are compatible whatever their lengths.
    if (s == 392) return 0;
    if (isDecimalKind(s)) {
        unsigned sp, ss, tp, ts;
        getPrecisionScale(sp, ss, srcLen);
        getPrecisionScale(tp, ts, tgtLen);
        const long srcInt = static_cast<long>(sp) - static_cast<long>(ss);
        const long tgtInt = static_cast<long>(tp) - static_cast<long>(ts);
        // Precision and scale alone are not enough: DECIMAL(9,2) into DECIMAL(10,4) grows in both,
        // yet leaves 6 integer digits for a source that needs 7.
        if (sp > tp || ss > ts || srcInt > tgtInt) return COL_RC_TOO_SHORT;
        return 0;
    }
    return srcLen > tgtLen ? COL_RC_TOO_SHORT : 0;
}

int chkCompatibleTypeWithXMLCols(unsigned short srcType, unsigned short tgtType) {
    const int s = srcType & ~1, t = tgtType & ~1;
    // Pairs without XML, and XML to XML, are not judged here and pass.
    if ((s != 988 && t != 988) || s == t) return 0;
    // The order of the pair counts: 448 to 988 is found and gives 0, while 988 to 448 gives
    // COL_RC_NO_MAPPING.
    for (const auto* r = COMPATIBLE_MAPPING_WITH_XML_TYPE; (*r)[0] != -1; ++r)
        if ((*r)[0] == s && (*r)[1] == t) return 0;
    return COL_RC_NO_MAPPING;
}

// Appends piece by piece and stops at the first that does not fit. On false, buf holds the whole
// pieces added so far and bufLen their length; a null buf gives false with bufLen 0.
bool buildColumnDetails(char* buf, short& bufLen, unsigned short bufSize, const char* name,
                        unsigned short nameLen, unsigned short sqltype, unsigned int length) {
    bufLen = 0;
    if (!buf) return false;
    auto add = [&](const char* piece, size_t len) {
        // The text must stay shorter than bufSize, so one byte is always left over: "A varchar
        // (20) null" has 19 characters and needs a bufSize of 20. A piece that does not fit is
        // left out entirely, never split.
        if (static_cast<size_t>(bufLen) + len >= bufSize) return false;
        std::memcpy(buf + bufLen, piece, len);
        bufLen = static_cast<short>(bufLen + len);
        return true;
    };
    auto addText = [&](const char* piece) { return add(piece, std::strlen(piece)); };
    const unsigned t = sqltype & ~1u;
    char num[48];
    if (!add(name ? name : "", name ? nameLen : 0) || !addText(" ") || !addText(typeWord(t)) ||
        !addText(" ") || !addText("("))
        return false;
    if (isDecimalKind(t)) {
        unsigned p, s;
        getPrecisionScale(p, s, length);
        std::snprintf(num, sizeof num, "%d", static_cast<int>(p));
        if (!addText(num) || !addText(", ")) return false;
        std::snprintf(num, sizeof num, "%d", static_cast<int>(s));
        if (!addText(num)) return false;
    } else {
        std::snprintf(num, sizeof num, "%d", static_cast<int>(length));
        if (!addText(num)) return false;
    }
    if (!addText(")")) return false;
    return addText((sqltype & 1) ? " null" : " not null");
}

namespace {

// A list being built in a caller's buffer: every append keeps room for
// a closing ")" and the terminator.
struct List {
    char* buf;
    int size;
    int len = 0;
    // With size 10 and len 5 an append of 3 bytes fits (5 + 3 + 2 = 10), one of 4 does not. put
    // does no check itself, so each append has to be tested here first.
    bool fits(size_t n) const { return size >= 2 && static_cast<long>(len) + long(n) + 2 <= size; }
    void put(const char* p, size_t n) {
        std::memcpy(buf + len, p, n);
        len += static_cast<int>(n);
    }
    void close() {
        buf[len++] = ')';
        buf[len] = 0;
    }
    // Marks the list as cut: "..." and a terminator at the end, or, with
    // fewer than four bytes left, over the last four bytes (names) or the
    // last four characters written (values); always inside the buffer.
    void cut(bool overWritten) {
        if (size <= 0) return;
        int at;
        // With size 10 and len 8 only two bytes are left: a names list gets its dots at offsets 6
        // to 8 and the terminator at 9, a values list gets dots at 4 to 6 and the terminator at 7.
        if (size - len >= 4) at = len;
        else if (overWritten) at = std::max(0, len - 4);
        else at = std::max(0, size - 4);
        // The bounds matter for tiny buffers: size 2 ends up as a single dot and a terminator,
        // size 1 as the terminator alone.
        for (int k = 0; k < 3 && at + k < size - 1; ++k) buf[at + k] = '.';
        buf[std::min(at + 3, size - 1)] = 0;
    }
};

}  // namespace

// Builds both lists in step, one column per round. As soon as either list runs out of room both
// are cut and the result is 0, so truncation is not reported as an error; only a formatter failure
// gives a non-zero result.
int createColNameValueStrings(const unsigned short* colNos, int count, const decodeBase* desc,
                              int useBefore, char* names, int namesSize, char* values,
                              int valuesSize, ConvMgr* cm) {
    List n{names, namesSize}, v{values, valuesSize};
    if (!n.fits(0) || !v.fits(0)) {
        n.cut(false);
        v.cut(true);
        return 0;
    }
    n.put("(", 1);
    v.put("(", 1);
    if (count < 1) {
        n.close();
        v.close();
        return 0;
    }
    // One scratch buffer serves every column; each value is formatted here first, so that its
    // length is known before it is tested against the room left in the list.
    std::vector<char> work(32768);
    int rc = 0;
    const int hostCp = pKivEnv ? pKivEnv->rib.applCodePage : 0;
    for (int k = 0; k < count; ++k) {
        const unsigned short c = colNos[k];
        if (c >= static_cast<unsigned short>(desc->numCols < 0 ? 0 : desc->numCols)) break;
        const decodeBaseCol& e = desc->cols[c];
        // The stored length is capped at the size of the name array, so the copy cannot read past
        // it.
        const size_t nameLen = std::min<size_t>(e.name.length, sizeof e.name.data);
        if (!n.fits(nameLen)) {
            n.cut(false);
            v.cut(true);
            return 0;
        }
        n.put(e.name.data, nameLen);
        encodeInfo enc;
        enc.setup(HOST_ENCODING, e.codepage, hostCp);
        const sqlvar* var = useBefore ? e.beforeValue : e.afterValue;
        const unsigned short type = static_cast<unsigned short>(e.sqltype);
        short length = static_cast<short>(e.length);
        // The formatter gets DECIMAL as a length word, the layout getPrecisionScale takes apart:
        // precision 9 and scale 2 become 9 + 2 * 256 = 521.
        if ((type & ~1u) == 484)
            length = static_cast<short>((e.length & 0xFF) | ((e.scale & 0xFF) << 8));
        int outLen = 0;
        // A column without a variable is passed on with null indicator and data pointers.
        rc = formatSqldata(work.data(), outLen, static_cast<int>(work.size()),
                           var ? var->sqlind : nullptr, var ? var->sqldata : nullptr, type,
                           length, &enc, cm, static_cast<unsigned>(e.codepage));
        if (rc != 0) {
            ML_TrcBackMsg("createColValueString", "formatSqldata", rc, nullptr);
            // The name of the failing column is already in its list but its value is not: if B
            // fails after A, the lists read "(A,B)" and "(1,)".
            n.close();
            v.close();
            return rc;
        }
        if (!v.fits(static_cast<size_t>(outLen))) {
            n.cut(false);
            v.cut(true);
            return 0;
        }
        v.put(work.data(), static_cast<size_t>(outLen));
        // The comma is written only when another column number follows, and it needs room of its
        // own in each list.
        if (k + 1 < count) {
            if (!n.fits(1)) {
                n.cut(false);
                v.cut(true);
                return 0;
            }
            n.put(",", 1);
            if (!v.fits(1)) {
                n.cut(false);
                v.cut(true);
                return 0;
            }
            v.put(",", 1);
        }
    }
    n.close();
    v.close();
    return rc;
}

// Names must agree in length and in every byte, so case and trailing blanks count. With duplicates
// the lowest column number wins, and the length test before memcmp keeps the comparison within the
// name array.
int lookupColnoInDecodeBase(const decodeBase& desc, const var128& name) {
    for (int c = 0; c < desc.numCols; ++c) {
        const var128& n = desc.cols[c].name;
        if (n.length == name.length && name.length <= sizeof name.data &&
            std::memcmp(n.data, name.data, name.length) == 0)
            return c;
    }
    return -1;
}

int lookupColnoInSQLDA(const sqlda& da, const var128& name) {
    for (int i = 0; i < da.sqld; ++i) {
        const sqlname& n = da.sqlvar[i].sqlname;
        // The length is checked against the SQLDA's own name array, so a name longer than that
        // array can never match.
        if (n.length == static_cast<int16_t>(name.length) && name.length <= sizeof n.data &&
            std::memcmp(n.data, name.data, name.length) == 0)
            return i;
    }
    return -1;
}

bool sameBeforeAfterValues(const decodeBaseCol& col) {
    const unsigned t = static_cast<unsigned>(col.sqltype) & ~1u;
    // LOB and XML data is never compared; the change flag alone decides.
    if (t == 404 || t == 408 || t == 412 || t == 988) return col.lobChanged == 0;
    const sqlvar* a = col.afterValue;
    const sqlvar* b = col.beforeValue;
    // With either variable absent nothing can be compared, and the column counts as changed.
    if (!a || !b) return false;
    // A missing indicator means not null. Negative indicators mean null, and two nulls are the
    // same whatever their data areas hold.
    const short ai = a->sqlind ? *a->sqlind : 0;
    const short bi = b->sqlind ? *b->sqlind : 0;
    const bool aNull = ai < 0, bNull = bi < 0;
    if (aNull && bNull) return true;
    if (aNull != bNull) return false;
    // If a data pointer is missing, the values are the same only when both are missing.
    if (!a->sqldata || !b->sqldata) return a->sqldata == b->sqldata;
    // memcpy reads the two-byte length prefix without requiring the data to be aligned.
    auto u16 = [](const char* p) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    };
    const bool varChar = t == 448 || t == 456;
    const bool varGraphic = t == 464 || t == 472;
    if (varChar || varGraphic) {
        const size_t al = u16(a->sqldata), bl = u16(b->sqldata);
        // The prefix of a graphic value counts two-byte characters: a prefix of 10 means 20 bytes
        // of data after it.
        const size_t bytes = varGraphic ? 2 * al : al;
        // The lengths are compared before memcmp, so one byte count is valid for both sides. Here
        // the indicators must be equal too, not merely both non-negative.
        const bool same =
            ai == bi && al == bl && std::memcmp(a->sqldata + 2, b->sqldata + 2, bytes) == 0;
        if (pKivParm && pKivParm->isParm(1)) {
            const sqlname& nm = b->sqlname;
            // The name is printed with an explicit length, kept between 0 and the array size,
            // because %.*s would treat a negative precision as none and read on to a terminator.
            const int nl = std::max<int>(0, std::min<int>(nm.length, sizeof nm.data));
            if (same)
                std::printf("[kivqutil:sameBeforeAfterValues] %.*s has the same before/after "
                            "value: %.*s\n",
                            nl, nm.data, static_cast<int>(bytes), a->sqldata + 2);
            else
                std::printf("[kivqutil:sameBeforeAfterValues] %.*s has different before/after "
                            "values: %.*s\n\t\t%.*s\n",
                            nl, nm.data, static_cast<int>(bytes), a->sqldata + 2,
                            static_cast<int>(varGraphic ? 2 * bl : bl), b->sqldata + 2);
        }
        return same;
    }
    if (t == 484) {
        // Packed decimal holds two digits per byte plus a sign half-byte, so precision 5 takes 5 /
        // 2 + 1 = 3 bytes and precision 6 takes 4. The scale byte of sqllen is masked off, as it
        // does not affect the size.
        const size_t as = (a->sqllen & 0xFF) / 2 + 1, bs = (b->sqllen & 0xFF) / 2 + 1;
        return as == bs && std::memcmp(a->sqldata, b->sqldata, as) == 0;
    }
    if (a->sqllen != b->sqllen) return false;
    // The length of a fixed graphic column counts characters, so sqllen 10 compares 20 bytes. The
    // cast to uint16_t keeps a length above 32767 from turning negative.
    const size_t n = static_cast<size_t>(static_cast<uint16_t>(a->sqllen)) * (t == 468 ? 2 : 1);
    return std::memcmp(a->sqldata, b->sqldata, n) == 0;
}
