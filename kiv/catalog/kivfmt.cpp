// kivfmt.cpp - rendering of SQL values and the packed-decimal helpers.
//
// formatSqldata and printSqldata share one preparation step (foreign data
// into host form) and one renderer that produces the text; they differ only
// in where the text goes and in the types that the stream form dumps.
#include "kivfmt.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "kivmsg.h"
#include "kivutil.h"
#include "ossDecimal.h"

namespace {

// A value prepared for rendering: its bytes and their number.
struct Prepared {
    // Points into the caller's data or into storage of the ConvMgr and is not freed here.
    const char* data = nullptr;
    long len = 0;           // bytes of the value (characters for CHAR-like types)
    // A number fills just one of these four fields, chosen by its type; a 4-byte float is widened
    // into dbl.
    short i16 = 0;
    int i32 = 0;
    long long i64 = 0;
    double dbl = 0;
};

// Clears the nullable bit, so 449 and 448 are treated alike.
unsigned short base(unsigned short t) { return static_cast<unsigned short>(t & ~1u); }

// These types have a fixed binary size, so their byte count says nothing about the length of their
// text.
bool isNumber(unsigned short t) {
    return t == SQLT_SMALLINT || t == SQLT_INTEGER || t == SQLT_BIGINT || t == SQLT_FLOAT;
}

// The copy allows a length word at an odd address.
uint16_t hostU16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Brings the value into host form.  Returns 0 or the failure code after
// the trace-back report.
int prepare(const char* fn, const char* data, unsigned short t, long length, encodeInfo* enc,
            ConvMgr* cm, unsigned int codepage, Prepared& p, bool xmlAsChar) {
    // Conversion needs all three; if one is missing the data is taken to be in host form already.
    const bool foreign = enc && cm && codepage;
    p.data = data;
    p.len = length;
    int rc = 0;
    if (isNumber(t)) {
        if (foreign) {
            if (t == SQLT_SMALLINT) {
                const short* v = cm->readShortPtr(data, *enc, rc);
                // The comma operator reports the failure and then returns the reader's code.
                if (!v) return ML_TrcBackMsg(fn, "ConvMgr::readShortPtr", rc, nullptr), rc;
                // The reader may have returned the source pointer itself, which need not be
                // aligned, hence memcpy.
                std::memcpy(&p.i16, v, 2);
            } else if (t == SQLT_INTEGER) {
                const int* v = cm->readIntPtr(data, *enc, rc);
                if (!v) return ML_TrcBackMsg(fn, "ConvMgr::readIntPtr", rc, nullptr), rc;
                std::memcpy(&p.i32, v, 4);
            } else if (t == SQLT_BIGINT) {
                const long long* v = cm->readLongLongPtr(data, *enc, rc);
                if (!v) return ML_TrcBackMsg(fn, "ConvMgr::readLongLongPtr", rc, nullptr), rc;
                std::memcpy(&p.i64, v, 8);
            } else {
                const void* v = cm->readFloatPtr(data, static_cast<int>(length), *enc, rc);
                if (!v) return ML_TrcBackMsg(fn, "ConvMgr::readFloatPtr", rc, nullptr), rc;
                if (length == 4) {
                    float f;
                    std::memcpy(&f, v, 4);
                    p.dbl = f;
                } else {
                    std::memcpy(&p.dbl, v, 8);
                }
            }
        } else {
            if (t == SQLT_SMALLINT) std::memcpy(&p.i16, data, 2);
            else if (t == SQLT_INTEGER) std::memcpy(&p.i32, data, 4);
            else if (t == SQLT_BIGINT) std::memcpy(&p.i64, data, 8);
            else if (length == 4) {
                float f;
                std::memcpy(&f, data, 4);
                p.dbl = f;
            } else {
                std::memcpy(&p.dbl, data, 8);
            }
        }
        return 0;
    }
    switch (t) {
        case SQLT_DATE: case SQLT_TIME: case SQLT_TIMESTAMP: case SQLT_CSTR: case SQLT_TIMESTAMP_TZ:
        case SQLT_CHAR: case SQLT_CLOB: case SQLT_GRAPHIC: case SQLT_DBCLOB: case SQLT_XML: {
            // Without xmlAsChar, XML keeps the pointer and length set above and is not converted.
            if (t == SQLT_XML && !xmlAsChar) return 0;
            const bool g = t == SQLT_GRAPHIC || t == SQLT_DBCLOB;
            // A negative length means that the text ends at a zero byte.
            long n = length < 0 ? static_cast<long>(std::strlen(data)) : length;
            // The conversion takes and returns its lengths as short, so longer text is cut here.
            if (n > 32767) n = 32767;
            if (!foreign) {
                // Graphic lengths count two-byte characters: 10 becomes 20 bytes.
                p.len = g ? 2 * n : n;
                return 0;
            }
            // These types are converted from the single-byte CCSID stored in enc, the others from
            // the codepage argument.
            const bool dt = t == SQLT_DATE || t == SQLT_TIME || t == SQLT_TIMESTAMP ||
                            t == SQLT_CSTR || t == SQLT_TIMESTAMP_TZ;
            int from = dt ? enc->msgSbcsCcsid : static_cast<int>(codepage);
            char* targ = nullptr;
            short tl = 0;
            rc = cm->cpcvc(from, const_cast<char*>(data), enc->nativeSbcsCcsid, &tl, &targ,
                           static_cast<short>(n), static_cast<int>(enc->flags), g, 0);
            if (rc != 0) {
                const char* why = dt ? "Cannot convert DATE, TIME, TIMESTAMP or CSTR"
                                  : g ? "Cannot convert GRAPHIC data"
                                      : "Cannot convert CHAR data";
                ML_TrcBackMsg(fn, "ConvMgr::cpcvc", rc, why);
                return rc;
            }
            p.data = targ;
            // An unconverted graphic value keeps its byte count.
            p.len = (targ == data && g) ? 2 * n : tl;
            return 0;
        }
        case SQLT_VARCHAR: case SQLT_LONGVARCHAR: case SQLT_VARGRAPHIC: case SQLT_LONGVARGRAPHIC: {
            const bool g = t == SQLT_VARGRAPHIC || t == SQLT_LONGVARGRAPHIC;
            if (!foreign) {
                // The real length stands in the two bytes before the text; the length argument is
                // not used for these types. A graphic value with length word 5 has 10 bytes.
                long n = hostU16(data);
                p.data = data + 2;
                p.len = g ? 2 * n : n;
                return 0;
            }
            lpdata* targ = nullptr;
            rc = cm->cpcvl(static_cast<int>(codepage),
                           reinterpret_cast<lpdata*>(const_cast<char*>(data)),
                           enc->nativeSbcsCcsid, &targ, static_cast<int>(enc->flags), g, 0);
            if (rc != 0) {
                ML_TrcBackMsg(fn, "ConvMgr::cpcvl", rc,
                              g ? "Cannot convert LONGGRAPH or VARGRAPH data"
                                : "Cannot convert LONG or VARCHAR data");
                return rc;
            }
            long n = hostU16(reinterpret_cast<const char*>(targ));
            // The source record itself (same CCSIDs, host order) counts
            // characters for graphic data; every other result counts bytes.
            if (reinterpret_cast<const char*>(targ) == data && g) n *= 2;
            p.data = targ->data;
            p.len = n;
            return 0;
        }
        default:
            // Decimal kinds and DECFLOAT carry a length word or a byte size,
            // not a text length: their texts are measured when rendered.
            if (t == SQLT_DECIMAL || t == SQLT_DECIMAL2 || t == SQLT_DECIMAL3 || t == SQLT_DECFLOAT)
                p.len = 0;
            return 0;
    }
}

// Graphic data in its wide form: each two-byte unit one character.
std::string wideText(const char* data, long bytes) {
    std::wstring w;
    // An odd last byte is ignored, since it is only half a character.
    for (long i = 0; i + 1 < bytes; i += 2) w.push_back(static_cast<wchar_t>(hostU16(data + i)));
    // Each wide character needs at most MB_LEN_MAX bytes, and one more is for the terminator.
    std::string out(w.size() * MB_LEN_MAX + 1, '\0');
    int n = std::snprintf(out.data(), out.size(), "%.*ls", static_cast<int>(w.size()), w.c_str());
    // A character that the current C locale cannot express makes the whole text empty.
    if (n < 0) return std::string();
    out.resize(static_cast<size_t>(n));
    return out;
}

// The rendering of a prepared value; false for a type without one.
bool render(unsigned short t, const Prepared& p, long length, std::string& text) {
    char b[64];
    switch (t) {
        case SQLT_SMALLINT: std::snprintf(b, sizeof b, "%hd", p.i16); text = b; return true;
        case SQLT_INTEGER: std::snprintf(b, sizeof b, "%d", p.i32); text = b; return true;
        case SQLT_BIGINT: std::snprintf(b, sizeof b, "%lld", p.i64); text = b; return true;
        case SQLT_FLOAT:
            // 6 significant digits for a 4-byte value and 15 for an 8-byte one: 1.5 becomes
            // 1.50000E+00 or 1.50000000000000E+00.
            std::snprintf(b, sizeof b, "%.*E", length == 4 ? 5 : 14, p.dbl);
            text = b;
            return true;
        case SQLT_DATE: case SQLT_TIME: case SQLT_TIMESTAMP: case SQLT_CHAR: case SQLT_CLOB:
        case SQLT_CSTR: case SQLT_TIMESTAMP_TZ: case SQLT_XML:
        case SQLT_VARCHAR: case SQLT_LONGVARCHAR:
            text.assign(p.data, p.len > 0 ? static_cast<size_t>(p.len) : 0);
            // "%.*s" stops at a zero byte.
            text.resize(std::strlen(text.c_str()));
            return true;
        case SQLT_GRAPHIC: case SQLT_DBCLOB: case SQLT_VARGRAPHIC: case SQLT_LONGVARGRAPHIC:
            // The first byte alone decides: if it is printable, the value is taken as ordinary
            // text, otherwise as two-byte units.
            if (p.len > 0 && std::isprint(static_cast<unsigned char>(p.data[0]))) {
                text.assign(p.data, static_cast<size_t>(p.len));
                text.resize(std::strlen(text.c_str()));
            } else {
                text = wideText(p.data, p.len);
            }
            return true;
        case SQLT_DECIMAL: case SQLT_DECIMAL3: {
            // The length packs both values, the precision in the low byte and the scale in the
            // next: 517 is 0x0205, precision 5 and scale 2.
            short prec = static_cast<short>(length & 0xFF);
            short scale = static_cast<short>((length >> 8) & 0xFF);
            // Enough for 255 digits, sign, point, an added zero and the terminator.
            char d[300];
            text = dec2String(prec, scale, p.data, d);
            return true;
        }
        case SQLT_DECFLOAT: {
            char d[OSS_DECIMAL128_STRLEN];
            // The length tells the two formats apart: 8 bytes is the 64-bit one, anything else is
            // read as 128-bit.
            if (length == 8) OSSDecimal64ToString(p.data, d, sizeof d);
            else OSSDecimal128ToString(p.data, d, sizeof d);
            text = d;
            return true;
        }
        // A BLOB, for instance, ends here; the callers answer with message 8031 or, in the stream
        // form, dump it beforehand.
        default:
            return false;
    }
}

void msg8031(const char* fn, unsigned short sqltype) {
    char s[16];
    std::snprintf(s, sizeof s, "%d", sqltype);
    ML_MsgToLog(8031, fn, 0, nullptr, nullptr, 1, s);
}

}  // namespace

// A value that does not fit, or a type without a text, is no failure: the result is 0 with an
// empty text. Only a failed conversion returns a code, and then neither out nor outLen is written.
int formatSqldata(char* out, int& outLen, int capacity, const short* ind, const char* data,
                  unsigned short sqltype, short length, encodeInfo* enc, ConvMgr* cm,
                  unsigned int codepage) {
    static const char fn[] = "kivqutil:formatSqldata";
    auto emit = [&](const std::string& t) {
        // The terminator needs a place as well: "NULL" fits a capacity of 5 but not of 4.
        if (static_cast<long>(t.size()) >= capacity) {
            outLen = 0;
            if (out && capacity > 0) out[0] = 0;
            return;
        }
        std::memcpy(out, t.c_str(), t.size() + 1);
        outLen = static_cast<int>(t.size());
    };
    // A missing indicator counts as NULL, so callers must supply one holding 0 for columns that
    // cannot be null too.
    if (!ind || *ind != 0 || !data) {
        emit("NULL");
        return 0;
    }
    const unsigned short t = base(sqltype);
    Prepared p;
    int rc = prepare(fn, data, t, length, enc, cm, codepage, p, false);
    if (rc != 0) return rc;
    // This check uses the full byte count, before the text is cut at a zero byte. Numbers are left
    // to emit; so are decimals, whose len prepare set to 0.
    if (!isNumber(t) && p.len >= capacity) {  // does not fit: the empty text
        outLen = 0;
        if (out && capacity > 0) out[0] = 0;
        return 0;
    }
    std::string text;
    if (!render(t, p, length, text)) {
        msg8031(fn, sqltype);
        emit("");
        return 0;
    }
    emit(text);
    return 0;
}

// Unlike formatSqldata it has no capacity limit, converts XML like character data and writes
// nothing for a type without a text.
int printSqldata(FILE* stream, const short* ind, const char* data, unsigned short sqltype,
                 unsigned int length, encodeInfo* enc, ConvMgr* cm, unsigned int codepage) {
    static const char fn[] = "kivqutil:printSqldata";
    if (!ind || *ind != 0 || !data) {
        std::fputs("NULL", stream);
        return 0;
    }
    // Such lengths are dumped as they are, whatever the type and without conversion, and so never
    // reach the short lengths in prepare.
    if (length > 32767) {
        hexDump(length, const_cast<char*>(data), stream, 1);
        return 0;
    }
    const unsigned short t = base(sqltype);
    Prepared p;
    const bool blob = t == SQLT_BLOB;
    int rc = prepare(fn, data, t, static_cast<long>(length), enc, cm, codepage, p, true);
    if (rc != 0) return rc;
    // prepare leaves a BLOB untouched, so the dump shows the original bytes.
    if (blob) {
        hexDump(static_cast<unsigned long>(length), const_cast<char*>(data), stream, 1);
        return 0;
    }
    std::string text;
    if (!render(t, p, static_cast<long>(length), text)) {
        msg8031(fn, sqltype);
        return 0;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    return 0;
}

// Drops zeros until the first other digit is stored, which clears skipZeros so that later zeros
// are kept. dec2String uses it for trailing zeros in its first pass and for leading zeros in its
// second.
void storeDigit(char c, short* skipZeros, char* at, int* count) {
    if (c == '0' && *skipZeros) return;
    *at = c;
    ++*count;
    *skipZeros = 0;
}

// Works in two passes: the digits are read from the sign backwards into work, then work is copied
// in reverse to out. With precision 5 and scale 2, the bytes 00 12 5D fill work with "52.100" and
// give "-1.25". The caller's buffer must hold the longest text for the precision, as no size is
// passed.
char* dec2String(short precision, short scale, const char* packed, char* out) {
    // The SQLDA's precision is one byte: the work area holds 255 digits.
    if (precision < 0) precision = 0;
    if (precision > 255) precision = 255;
    // Two digits per byte, with the sign in the last half byte: precision 5 takes 3 bytes,
    // precision 6 takes 4.
    const int n = precision / 2 + 1;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(packed);
    // Only D means negative; every other sign value reads as positive.
    const bool negative = (b[n - 1] & 0x0F) == 0x0D;
    char work[2 * 128 + 8];
    int count = 0;
    // Trailing zeros may go only behind a decimal point; with scale 0 they belong to the number,
    // so 100 stays 100.
    short skip = scale != 0;
    int pos = 0;
    auto digit = [&](unsigned d) {
        ++pos;
        storeDigit(static_cast<char>('0' + d), &skip, work + count, &count);
        if (pos == scale) {
            // If all fraction digits were zero, one is kept: 12 30 0C with scale 2 becomes 123.0.
            if (skip) work[count++] = '0';
            work[count++] = '.';
            skip = 0;
        }
    };
    // The low half of the last byte is the sign, so the last digit is in its high half.
    digit(b[n - 1] >> 4);
    for (int i = n - 2; i >= 0; --i) {
        digit(b[i] & 0x0F);
        digit(b[i] >> 4);
    }
    int o = 0;
    if (negative) out[o++] = '-';
    const int start = o;
    skip = 1;
    for (int i = count - 1; i >= 0; --i) {
        if (work[i] == '.') {
            // No digit was stored before the point, so a zero is added, as in 0.25.
            if (skip) out[o++] = '0';
            out[o++] = '.';
            skip = 0;
        } else {
            storeDigit(work[i], &skip, out + o, &o);
        }
    }
    // A zero without a fraction has lost all its digits by now. Comparing with start instead of 0
    // makes this work behind a minus sign too.
    if (o == start) out[o++] = '0';
    out[o] = 0;
    return out;
}

// The reverse of dec2String: "-1.25" with precision 5 and scale 2 becomes the digits 00125 and the
// bytes 00 12 5D. A leading minus is accepted, a leading plus is not. Text without digits gives
// zero. Digits that do not fit are refused, never rounded.
int string2Decimal(const char* text, int textLen, char* out, short precision, short scale) {
    static const char fn[] = "kivqutil::string2Decimal";
    static const char missing[] = "string2Decimal: missing parameter value";
    static const char nonNumeric[] = "Non numeric character found in decimal string";
    if (!text || !out) {
        ML_MsgToLog(569, fn, 0, nullptr, nullptr, 1, missing);
        return KIV_RC_BUFFER;
    }
    if (precision < 1 || scale < 0 || scale > precision) {
        ML_MsgToLog(569, fn, 0, nullptr, nullptr, 1, missing);
        return KIV_RC_BUFFER;
    }
    const int n = precision / 2 + 1;
    // The digits are added with OR below, so every half byte must start as 0.
    std::memset(out, 0, static_cast<size_t>(n));
    int i = 0;
    const bool negative = textLen > 0 && text[0] == '-';
    if (negative) i = 1;
    int point = -1;
    for (int k = i; k < textLen; ++k)
        if (text[k] == '.') {
            point = k;
            break;
        }
    int result = 0;
    if (point >= 0 && scale == 0) {
        ML_MsgToLog(569, fn, 0, nullptr, nullptr, 1, missing);
        result = KIV_RC_BUFFER;
    }
    std::string intDigits, fracDigits;
    for (int k = i; k < textLen; ++k) {
        // Only the first point is skipped, and only when something follows it. A point at the end,
        // as in "12.", or a second one falls through to the digit test and is refused.
        if (k == point && k != textLen - 1) continue;
        char c = text[k];
        if (c < '0' || c > '9') {
            ML_MsgToLog(569, fn, 0, nullptr, nullptr, 1, nonNumeric);
            std::memset(out, 0, static_cast<size_t>(n));
            return 8003;
        }
        (point >= 0 && k > point ? fracDigits : intDigits).push_back(c);
    }
    // Both parts are checked separately, and leading zeros count: precision 5 and scale 2 leave 3
    // places before the point, so 1234.5 gives 8003.
    if (static_cast<int>(intDigits.size()) > precision - scale ||
        static_cast<int>(fracDigits.size()) > scale) {
        ML_MsgToLog(569, fn, 0, nullptr, nullptr, 1, nonNumeric);
        std::memset(out, 0, static_cast<size_t>(n));
        return 8003;
    }
    // The fraction is filled up to the scale: 1.5 with scale 2 becomes 150.
    std::string digits = intDigits + fracDigits + std::string(scale - fracDigits.size(), '0');
    // Right-aligned into the 2n - 1 digit nibbles in front of the sign.
    const int nibbles = 2 * n - 1;
    // An even precision has one place more than digits: precision 6 gives 4 bytes and 7 places.
    // The digits never outnumber the places, so the subtraction cannot wrap.
    digits = std::string(static_cast<size_t>(nibbles) - digits.size(), '0') + digits;
    for (int k = 0; k < nibbles; ++k) {
        unsigned d = static_cast<unsigned>(digits[k] - '0');
        unsigned char& byte = reinterpret_cast<unsigned char&>(out[k / 2]);
        // Even positions go to the high half of a byte, odd ones to the low half.
        byte |= (k % 2 == 0) ? static_cast<unsigned char>(d << 4) : static_cast<unsigned char>(d);
    }
    out[n - 1] = static_cast<char>((out[n - 1] & 0xF0) | (negative ? 0x0D : 0x0C));
    return result;
}

// On success aligned is either data itself or a new block from malloc. The caller must compare the
// two and free only the copy.
int alignDataIfRequired(char*& aligned, const char* data, unsigned short sqltype,
                        unsigned int length) {
    size_t align = 0, size = 0;
    switch (base(sqltype)) {
        case SQLT_SMALLINT: align = 2, size = 2; break;
        case SQLT_INTEGER: align = 4, size = 4; break;
        case SQLT_BIGINT: align = 8, size = 8; break;
        case SQLT_FLOAT: align = length, size = length; break;
        // The length leaves out the two-byte length word, and for graphic types it counts
        // characters of two bytes.
        case SQLT_VARCHAR: case SQLT_LONGVARCHAR: align = 2, size = length + 2; break;
        case SQLT_VARGRAPHIC: case SQLT_LONGVARGRAPHIC: align = 2, size = 2 * length + 2; break;
        case SQLT_GRAPHIC: case SQLT_DBCLOB: align = 4, size = 2 * length; break;
        default: break;
    }
    aligned = const_cast<char*>(data);
    // Types without a case above have align 0 and are returned in place.
    if (align == 0 || reinterpret_cast<uintptr_t>(data) % align == 0) return 0;
    // malloc returns memory aligned for each of the sizes used here.
    char* copy = static_cast<char*>(std::malloc(size ? size : 1));
    if (!copy) {
        char s[30];
        std::snprintf(s, sizeof s, "%d", static_cast<int>(size));
        ML_MsgToLog(543, "alignDataIfRequired", 1, nullptr, nullptr, 2, s, "realigning sqldata");
        aligned = nullptr;
        return KIV_RC_NOSTORAGE;
    }
    std::memcpy(copy, data, size);
    aligned = copy;
    return 0;
}

// For the types with a length word the size comes from the value itself, so sqldata must point to
// a filled record; for the others sqllen is enough.
unsigned int sqldataSize(const sqlvar* var) {
    const unsigned short t = base(static_cast<unsigned short>(var->sqltype));
    const unsigned int len = static_cast<uint16_t>(var->sqllen);
    switch (t) {
        case SQLT_DATE: case SQLT_TIME: case SQLT_CHAR: case SQLT_FLOAT: case SQLT_BIGINT:
        case SQLT_INTEGER: case SQLT_SMALLINT: case SQLT_DECFLOAT:
            return len;
        case SQLT_TIMESTAMP: return isCompatibilityV97OrLater() ? len : 26;
        case SQLT_TIMESTAMP_TZ: return len - 122;
        case SQLT_VARCHAR: case SQLT_LONGVARCHAR: return hostU16(var->sqldata) + 2u;
        // The same byte count as in dec2String: precision 5 gives 3.
        case SQLT_DECIMAL: return (len & 0xFF) / 2 + 1;
        case SQLT_GRAPHIC: return 2 * len;
        case SQLT_VARGRAPHIC: case SQLT_LONGVARGRAPHIC: return 2u * hostU16(var->sqldata) + 2u;
        // 0 means an unknown type, not an empty value; the message shows the type without its
        // nullable bit.
        default: {
            char s[16];
            std::snprintf(s, sizeof s, "%d", t);
            ML_MsgToLog(8029, "sqldataSize", 1, nullptr, nullptr, 1, s);
            return 0;
        }
    }
}

// Gives the position behind the first ';' in the range from start up to but not including end:
// "ab;cd" searched from 0 to 5 gives 3. 0 means none was found. A separator in the last place
// gives end, so the result may lie just behind the range.
int getPosAfterTokenSeparator(const char* text, int start, int end) {
    if (start >= end) return 0;
    for (int i = start; i < end; ++i)
        if (text[i] == ';') return i + 1;
    return 0;
}
