// kivlsn.cpp - log positions, identifiers, time texts and packed date and
// time values.
#include "kivlsn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "kivenv.h"
#include "kivmsg.h"
#include "ossAssert.h"
#include "ossTime.h"

// Turns fixed log records and packed decimal date values into text, and timestamp text back into
// seconds. The record formats build their value in a local array and pass it to frame(), which
// alone decides whether the caller's buffer is large enough; the prints run the same formats into
// a local buffer. The packed values are read nibble by nibble through shared helpers, and only the
// time zone form does calendar arithmetic on them. Nothing is allocated, so the caller must supply
// buffers of the sizes stated in the header.
const char kivBufferFullText[] = "...buffer full\n";

namespace {

snapLSN makeMaxLSN() {
    snapLSN l{};
    std::memset(l.bytes + 2, 0xFF, 8);
    return l;
}

kivLSN makeZeroV98() {
    kivLSN l{};
    // With length 16 the zero position formats as eight groups of 0000; length 0 would leave
    // nothing between prefix and suffix.
    l.length = 16;
    return l;
}

timeBasedSEQ makeMaxSEQ() {
    timeBasedSEQ s{};
    std::memset(s.bytes, 0xFF, 8);
    return s;
}

// The high byte comes first whatever the host's byte order: bytes 12 34 give 0x1234.
unsigned group(const uint8_t* b, int k) { return static_cast<unsigned>(b[2 * k] << 8 | b[2 * k + 1]); }

// The common frame of every format: prefix, value, suffix when the buffer is
// larger than prefix + suffix + margin; else the full text or nothing.
unsigned frame(char* buffer, unsigned size, const char* prefix, const char* suffix,
               unsigned margin, const char* value) {
    if (buffer == nullptr) return 0;
    if (prefix == nullptr) prefix = "";
    if (suffix == nullptr) suffix = "";
    // The margin is more than the value needs. Five groups take 24 characters but ask for 36, so
    // with empty prefix and suffix a size of 37 is the smallest that gets the value and 36 gets
    // the buffer-full text.
    size_t need = std::strlen(prefix) + std::strlen(suffix) + margin;
    if (size <= need) {
        if (size < 17) return 0;
        std::memcpy(buffer, kivBufferFullText, sizeof kivBufferFullText);
        // The result leaves out the terminator: 15 characters are reported, 16 bytes are copied,
        // and the test for 17 above keeps the copy inside the buffer.
        return sizeof kivBufferFullText - 1;
    }
    int n = std::snprintf(buffer, size, "%s%s%s", prefix, value, suffix);
    // snprintf returns the length the whole text would have had, so a cut text is reported as size
    // - 1, the characters really present; an encoding error counts as 0.
    return n < 0 ? 0 : (static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : size - 1);
}

// The five 16-bit groups of a 10-byte record, framed.
unsigned fiveGroups(const uint8_t* b, char* buffer, unsigned size, const char* prefix,
                    const char* suffix) {
    char v[32];
    std::snprintf(v, sizeof v, "%04x:%04x:%04x:%04x:%04x", group(b, 0), group(b, 1), group(b, 2),
                  group(b, 3), group(b, 4));
    return frame(buffer, size, prefix, suffix, 36, v);
}

unsigned lowHex(const uint8_t* b, char* buffer, unsigned size) {
    if (buffer == nullptr || size < 17) return 0;
    // Each call writes two digits and a terminator that the next call overwrites. The last
    // terminator lands at index 16, hence the minimum size of 17.
    for (int k = 0; k < 8; ++k) std::snprintf(buffer + 2 * k, 3, "%02x", b[k]);
    return 16;
}

// Every print: the record's format into 256 characters, written with fmt.
template <class R>
void printRecord(const R& r, const char* prefix, const char* suffix, const char* fmt) {
    char b[256] = {};
    // The text is cut off by the same rule as for other callers: for a five-group record, a prefix
    // and suffix of 220 characters or more together reach 256 with the margin, and the buffer-full
    // text is printed instead.
    r.format(b, sizeof b, prefix, suffix);
    std::printf(fmt, b);
}

}  // namespace

const snapLSN zeroLSN{};
const snapLSN maxLSN = makeMaxLSN();
const kivLSN zeroLSN_V98 = makeZeroV98();
const timeBasedSEQ zeroSEQ{};
const timeBasedSEQ maxSEQ = makeMaxSEQ();

unsigned snapLSN::format(char* buffer, unsigned size, const char* prefix,
                         const char* suffix) const {
    return fiveGroups(bytes, buffer, size, prefix, suffix);
}

void snapLSN::print(const char* prefix, const char* suffix) const {
    printRecord(*this, prefix, suffix, "%s");
}

unsigned snapLSN::flsn(char* buffer, unsigned size) const { return lowHex(bytes + 2, buffer, size); }

unsigned timeBasedSEQ::format(char* buffer, unsigned size, const char* prefix,
                              const char* suffix) const {
    return fiveGroups(bytes, buffer, size, prefix, suffix);
}

void timeBasedSEQ::print(const char* prefix, const char* suffix) const {
    printRecord(*this, prefix, suffix, "%s");
}

unsigned kivLSN::format(char* buffer, unsigned size, const char* prefix,
                        const char* suffix) const {
    unsigned n = used();
    char v[48] = {};
    size_t at = 0;
    // An odd length is filled up with 00: three bytes ab cd ef give "abcd:ef00". The longest
    // value, 16 bytes, is eight groups and seven colons, 39 characters, which fits v.
    if (n > 0) at += std::snprintf(v, sizeof v, "%02x%02x", data[0], n > 1 ? data[1] : 0);
    for (unsigned k = 2; k < n; k += 2)
        at += std::snprintf(v + at, sizeof v - at, ":%02x%02x", data[k], k + 1 < n ? data[k + 1] : 0);
    return frame(buffer, size, prefix, suffix, 2 * length + length / 2 + 15, v);
}

void kivLSN::print(const char* prefix, const char* suffix) const {
    printRecord(*this, prefix, suffix, "%s");
}

unsigned kivLSN::flsn(char* buffer, unsigned size) const { return lowHex(data + 8, buffer, size); }

void kivLSN::formatHex(char* buffer, unsigned long size) const {
    unsigned n = used();
    if (size < 2ul * n + 1) {
        ossAssertFailureAction("Buffer passed to formatHex is too small", "kivutil", 508, nullptr, 1,
                               static_cast<const void*>(nullptr));
        // An assertion callback returned: leave an empty text where there is
        // room for one and write nothing else.
        if (buffer != nullptr && size >= 1) buffer[0] = 0;
        return;
    }
    hexify(static_cast<int>(n), reinterpret_cast<const char*>(data), buffer);
    // hexify() writes nothing for a count of 0, not even a terminator, so the empty text is made
    // here; the size check above has ensured one byte of room.
    if (n == 0) buffer[0] = 0;
}

unsigned tableID::format(char* buffer, unsigned size, const char* prefix,
                         const char* suffix) const {
    char v[32];
    // The width 4 is a minimum, not a limit: ids 7 and 12345 give "0007:12345", and the longest
    // pair takes 11 characters.
    std::snprintf(v, sizeof v, "%04d:%04d", tableid1, tableid2);
    return frame(buffer, size, prefix, suffix, 25, v);
}

void tableID::print(const char* prefix, const char* suffix) const {
    printRecord(*this, prefix, suffix, "%s");
}

unsigned transID::format(char* buffer, unsigned size, const char* prefix,
                         const char* suffix) const {
    char v[32];
    std::snprintf(v, sizeof v, "%02x%02x:%02x%02x:%02x%02x:%02x%02x:%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9]);
    return frame(buffer, size, prefix, suffix, 41, v);
}

void transID::print(const char* prefix, const char* suffix) const {
    printRecord(*this, prefix, suffix, "%s\n");
}

void hexify(int count, const char* bytes, char* out) {
    if (count < 1) return;
    static const char digits[] = "0123456789ABCDEF";
    for (int k = 0; k < count; ++k) {
        // Without the unsigned cast a byte from 0x80 up could be negative where char is signed,
        // and the shift would index before the digits. Byte A7 gives 'A' then '7'.
        unsigned char c = static_cast<unsigned char>(bytes[k]);
        out[2 * k] = digits[c >> 4];
        out[2 * k + 1] = digits[c & 15];
    }
    out[2 * count] = 0;
}

namespace {

// The decimal number of the first width characters at text (digits only;
// reading stops at the first other character).
int field(const char* text, int width) {
    int v = 0;
    for (int k = 0; k < width && text[k] >= '0' && text[k] <= '9'; ++k) v = v * 10 + (text[k] - '0');
    return v;
}

}  // namespace

int timestamp2seconds(char* timestamp, unsigned* seconds, unsigned* microseconds) {
    int len = timestamp ? static_cast<int>(std::strlen(timestamp)) : 0;
    if (len != 19 && len != 26) {
        char text[80];
        std::snprintf(text, sizeof text, "Expected timestamp len of 19 or 26. Received %d\n", len);
        ML_MsgToLog(-1, "timestamp2seconds", 0, text, nullptr, 0);
        return -1;
    }
    struct tm t{};
    // struct tm counts years from 1900 and months from 0. The separators are skipped by position
    // and not checked, so any character may stand between the fields.
    t.tm_year = field(timestamp, 4) - 1900;
    t.tm_mon = field(timestamp + 5, 2) - 1;
    t.tm_mday = field(timestamp + 8, 2);
    t.tm_hour = field(timestamp + 11, 2);
    t.tm_min = field(timestamp + 14, 2);
    t.tm_sec = field(timestamp + 17, 2);
    // A negative flag makes mktime work out for itself whether daylight saving time applies on
    // that date.
    t.tm_isdst = -1;
    // Stored before the conversion, so a failed mktime leaves *seconds at 0 but *microseconds
    // already set. Either pointer may be null.
    if (microseconds) *microseconds = len == 26 ? static_cast<unsigned>(field(timestamp + 20, 6)) : 0;
    time_t s = std::mktime(&t);
    if (s == static_cast<time_t>(-1)) {
        if (seconds) *seconds = 0;
        ML_MsgToLog(-1, "timestamp2seconds", 0, "mktime could not calculate seconds", nullptr, 0);
        return -1;
    }
    if (seconds) *seconds = static_cast<unsigned>(s);
    return 0;
}

namespace {

// "mm-dd-yyyy hh:mm:ss" or "yyyy-mm-ddThh:mm:ss", with ".uuuuuu" from one
// microsecond on.  Bounded at 27 characters with the terminator for the
// years 0 to 9999.
void dateTimeText(const struct tm& t, int microseconds, bool iso, char* out) {
    char* p = out;
    size_t room = 64;
    int n = iso ? std::snprintf(p, room, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                                t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec)
                : std::snprintf(p, room, "%02d-%02d-%04d %02d:%02d:%02d", t.tm_mon + 1, t.tm_mday,
                                t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    if (microseconds >= 1 && n > 0)
        std::snprintf(p + n, room - n, ".%.6ld", static_cast<long>(microseconds));
}

}  // namespace

char* timeSTRING(long seconds, int microseconds, char* out, int iso) {
    if (seconds == 0 && iso == 0) {
        std::strcpy(out, "Un-initialized");
        return out;
    }
    struct tm t{};
    if (ossTimeLocalTime(seconds, &t) == nullptr) {
        out[0] = 0;
        return out;
    }
    dateTimeText(t, microseconds, iso != 0, out);
    return out;
}

char* timestampSTRING(long seconds, char* out) {
    struct tm t{};
    if (ossTimeLocalTime(seconds, &t) == nullptr) {
        out[0] = 0;
        return out;
    }
    std::strftime(out, 27, "%Y-%m-%d-%H.%M.%S", &t);
    return out;
}

char* gmtimeSTRING(long seconds, int microseconds, char* out, char style) {
    struct tm t{};
    // An unknown style returns before out is touched, so the caller's buffer keeps its old content
    // and may not hold a terminated text.
    if (style != 'C' && style != 'X' && style != 'D') return out;
    // Only style 'C' treats 0 as unset; 'X' and 'D' convert it like any other time.
    if (style == 'C' && seconds == 0) {
        std::strcpy(out, "Un-initialized");
        return out;
    }
    if (ossTimeGmTime(seconds, &t) == nullptr) {
        out[0] = 0;
        return out;
    }
    if (style == 'D')
        std::snprintf(out, 64, "%04d-%02d-%02d-%02d.%02d.%02d", t.tm_year + 1900, t.tm_mon + 1,
                      t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    else
        dateTimeText(t, microseconds, style == 'X', out);
    return out;
}

namespace {

// One packed byte holds two decimal digits: 0x47 gives '4' and '7', or the number 47. Nibbles
// above 9 are not rejected: hi() and lo() then give characters beyond '9', and twoDigits() can
// reach 165 for FF, which the callers have to bear.
inline char hi(unsigned char b) { return static_cast<char>('0' + (b >> 4)); }
inline char lo(unsigned char b) { return static_cast<char>('0' + (b & 15)); }
inline int twoDigits(unsigned char b) { return (b >> 4) * 10 + (b & 15); }

// "yyyy-mm-dd-hh.mm.ss" from the first seven bytes.
void dateAndTime(const unsigned char* p, char* out) {
    // The pattern supplies the separators; the lines below overwrite only the digit positions. No
    // terminator is written.
    std::memcpy(out, "0000-00-00-00.00.00", 19);
    out[0] = hi(p[0]); out[1] = lo(p[0]); out[2] = hi(p[1]); out[3] = lo(p[1]);
    out[5] = hi(p[2]); out[6] = lo(p[2]);
    out[8] = hi(p[3]); out[9] = lo(p[3]);
    out[11] = hi(p[4]); out[12] = lo(p[4]);
    out[14] = hi(p[5]); out[15] = lo(p[5]);
    out[17] = hi(p[6]); out[18] = lo(p[6]);
}

// "." at 19, then length '0' characters with the first min(digits, length)
// replaced by the fraction digits from byte 7 on.
void fraction(const unsigned char* p, char* out, int digits, int length) {
    out[19] = '.';
    std::memset(out + 20, '0', static_cast<size_t>(length));
    // Bytes beyond the value's own digits are never read. With digits 3, length 6 and bytes 12 34
    // the result is ".123000": the third digit is the high nibble of the second byte, and the rest
    // stay '0'.
    int n = digits < length ? digits : length;
    for (int k = 0; k < n; ++k) {
        unsigned char b = p[7 + k / 2];
        out[20 + k] = (k % 2 == 0) ? hi(b) : lo(b);
    }
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days of a month; a month outside 1..12 (a damaged value) counts 31.
int monthDays(int year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    return month == 2 && leapYear(year) ? 29 : days[month - 1];
}

}  // namespace

void unpackDate(const unsigned char* packed, char* out) {
    std::memcpy(out, "0000-00-00", 10);
    out[0] = hi(packed[0]); out[1] = lo(packed[0]); out[2] = hi(packed[1]); out[3] = lo(packed[1]);
    out[5] = hi(packed[2]); out[6] = lo(packed[2]);
    out[8] = hi(packed[3]); out[9] = lo(packed[3]);
}

void unpackTime(const unsigned char* packed, char* out) {
    std::memcpy(out, "00.00.00", 8);
    out[0] = hi(packed[0]); out[1] = lo(packed[0]);
    out[3] = hi(packed[1]); out[4] = lo(packed[1]);
    out[6] = hi(packed[2]); out[7] = lo(packed[2]);
}

int unpackTimeStamp(const unsigned char* packed, char* out, int precision, int length) {
    // The database version comes from the shared environment, so pKivEnv must be set before the
    // first call.
    const kivExtRIB& r = pKivEnv->rib;
    int effective = (r.dbVersion >= 10 || (r.dbVersion == 9 && r.dbRelease >= 7)) ? precision : 6;
    dateAndTime(packed, out);
    if (length <= 0) return 0;
    fraction(packed, out, effective, length);
    return length;
}

int unpackTimeZone(const unsigned char* packed, char* out, int precision, int length) {
    // Negative arguments count as 0, because both values enter the offsets computed below.
    if (length < 0) length = 0;
    if (precision < 0) precision = 0;
    // The text goes straight to its final place after the 16-bit length.
    char* t = out + 2;
    dateAndTime(packed, t);
    if (length > 0) fraction(packed, t, precision, length);
    int zoneAt = length > 0 ? 20 + length : 19;

    // The zone follows the packed fraction, which takes half a byte per digit, rounded up:
    // precision 5 and 6 both use three bytes and put the zone at byte 10.
    const unsigned char* zone = packed + 7 + (precision + 1) / 2;
    // The top bit of the first zone byte is the sign and is masked off before the digits are read:
    // bytes 85 30 mean -05:30.
    bool negative = (zone[0] & 0x80) != 0;
    int zoneHours = twoDigits(zone[0] & 0x7F);
    int zoneMinutes = twoDigits(zone[1]);
    // The remainders hold hours and minutes to two digits even for damaged bytes, so the zone text
    // is always the six characters that textLength counts on.
    std::snprintf(t + zoneAt, 8, "%c%.2d:%.2d", negative ? '-' : '+', zoneHours % 100,
                  zoneMinutes % 100);
    int textLength = zoneAt + 6;

    int year = twoDigits(packed[0]) * 100 + twoDigits(packed[1]);
    int month = twoDigits(packed[2]);
    int day = twoDigits(packed[3]);
    int hour = twoDigits(packed[4]);
    int minute = twoDigits(packed[5]);
    int second = twoDigits(packed[6]);

    int minutes;
    if (!negative) {
        minutes = zoneHours * 60 + zoneMinutes + minute;
    } else {
        // A negative zone first steps back one day and then adds that day's 1440 minutes, so the
        // divisions below work on a positive number. 2024-03-01 02:15 with -05:00 becomes February
        // 29 with 1155 minutes, that is 19 hours and 15 minutes; adding hour 2 gives 21:15.
        if (day == 1) {
            if (--month < 1) {
                month = 12;
                --year;
            }
            day = monthDays(year, month);
        } else {
            --day;
        }
        minutes = minute - zoneHours * 60 - zoneMinutes + 1440;
    }
    int hours = hour + minutes / 60;
    // This also returns the borrowed day when the shift does not cross midnight: 10:15 with -05:00
    // reaches hour 29, so the day goes up again and the time is 05:15.
    day += hours / 24;
    // Carries surplus days into the next month: 2023-12-31 23:30 with +01:00 reaches hour 24 and
    // day 32, which becomes 2024-01-01 00:30. A damaged day number may take several passes, each
    // removing at least 28 days.
    while (day > monthDays(year, month)) {
        day -= monthDays(year, month);
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    char head[64];
    std::snprintf(head, sizeof head, "%.4d-%.2d-%.2d-%.2d.%.2d.%.2d", year, month, day, hours % 24,
                  minutes % 60, second);
    // Only the 19 date and time characters are replaced; the fraction and zone already stand
    // behind them. Printing straight into t would put a terminator over the character at 19.
    std::memcpy(t, head, 19);

    // The result is a VARCHAR: the 16-bit length, then the terminated text.
    uint16_t l16 = static_cast<uint16_t>(textLength);
    t[textLength] = 0;
    // Copied bytewise because out need not be aligned for a 16-bit value.
    std::memcpy(out, &l16, 2);
    return textLength;
}
