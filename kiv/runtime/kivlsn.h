// kivlsn.h - log positions, time-based sequence numbers, table and
// transaction identities as small fixed records, with their texts; local and
// UTC time texts; and the unpacking of packed DATE, TIME, TIMESTAMP and
// TIMESTAMP WITH TIME ZONE values read from the database's log records.
//
// Every routine writes into the caller's buffer and keeps no state beyond
// the constants, which are built by static initialisation.
#ifndef KIV_RUNTIME_KIVLSN_H
#define KIV_RUNTIME_KIVLSN_H

#include <cstddef>
#include <cstdint>

// The text written by the format operations when the buffer cannot hold the
// value (written only into a buffer of at least 17 characters).
extern const char kivBufferFullText[];  // "...buffer full\n"

// A log position: bytes 0-1 the high part, 2-9 the low part (big-endian).
struct snapLSN {
    uint8_t bytes[10];

    // Writes prefix, "%04x:%04x:%04x:%04x:%04x" (five 16-bit groups) and
    // suffix; returns the characters written.  When size is not larger than
    // the prefix and suffix lengths plus 36: "...buffer full\n" when size is
    // at least 17, else nothing (result 0).  Null prefix or suffix = "".
    unsigned format(char* buffer, unsigned size, const char* prefix, const char* suffix) const;
    // format into 256 characters, written to standard output with "%s".
    void print(const char* prefix, const char* suffix) const;
    // The 16 lower-case hexadecimal digits of bytes 2 to 9; returns 16, or 0
    // (nothing written) when size is below 17.
    unsigned flsn(char* buffer, unsigned size) const;
};
static_assert(sizeof(snapLSN) == 10, "snapLSN is 10 bytes");

// A log position of variable length (16 data bytes in use).
struct kivLSN {
    uint32_t word1;    // not interpreted here
    uint16_t word2;    // not interpreted here
    uint16_t length;   // host order; data bytes in use (at most 16)
    uint8_t data[16];

    // Prefix, "%02x%02x" of data bytes 0 and 1, ":%02x%02x" for each
    // further pair up to the length, suffix.  Margin 2 x length + length / 2
    // + 15; results as snapLSN::format.
    unsigned format(char* buffer, unsigned size, const char* prefix, const char* suffix) const;
    void print(const char* prefix, const char* suffix) const;
    // The 16 hexadecimal digits of data bytes 8 to 15; 16, or 0 when size is
    // below 17.
    unsigned flsn(char* buffer, unsigned size) const;
    // The data bytes in use as upper-case hexadecimal.  A buffer smaller
    // than 2 x length + 1 is a fatal assertion ("Buffer passed to formatHex
    // is too small"); when an assertion callback returns, nothing is written
    // beyond the buffer: an empty text when size is at least 1.
    void formatHex(char* buffer, unsigned long size) const;
    // The data bytes in use (length cut to 16).
    unsigned used() const { return length > 16 ? 16u : length; }
};
static_assert(sizeof(kivLSN) == 24 && offsetof(kivLSN, length) == 6 && offsetof(kivLSN, data) == 8,
              "kivLSN layout");

// A time-based sequence number: u32, u32, u16 big-endian, shown as five
// 16-bit groups.
struct timeBasedSEQ {
    uint8_t bytes[10];
    unsigned format(char* buffer, unsigned size, const char* prefix, const char* suffix) const;
    void print(const char* prefix, const char* suffix) const;
};
static_assert(sizeof(timeBasedSEQ) == 10, "timeBasedSEQ is 10 bytes");

// The identity of a source table (the hash and its queries belong to the
// control-table code).
struct tableID {
    uint16_t tableid1;
    uint16_t tableid2;
    uint32_t objectId;
    uint32_t hash;  // low 24 bits used
    // Prefix, "%04d:%04d" of the two ids, suffix; margin 25.
    unsigned format(char* buffer, unsigned size, const char* prefix, const char* suffix) const;
    void print(const char* prefix, const char* suffix) const;
};
static_assert(sizeof(tableID) == 12, "tableID layout");

// A transaction id, shown as five pairs of bytes.
struct transID {
    uint8_t bytes[10];
    // Margin 41.
    unsigned format(char* buffer, unsigned size, const char* prefix, const char* suffix) const;
    // Written with "%s\n".
    void print(const char* prefix, const char* suffix) const;
};
static_assert(sizeof(transID) == 10, "transID is 10 bytes");

extern const snapLSN zeroLSN;      // 10 bytes 00
extern const snapLSN maxLSN;       // 00 00, then 8 bytes FF
extern const kivLSN zeroLSN_V98;   // both leading fields 0, length 16, data 00
extern const timeBasedSEQ zeroSEQ; // 10 bytes 00
extern const timeBasedSEQ maxSEQ;  // 8 bytes FF, then 00 00

// "%02X" for each of count bytes, terminated; nothing for count below 1.
void hexify(int count, const char* bytes, char* out);

// A timestamp text of 19 ("yyyy-mm-dd-hh.mm.ss") or 26 characters (then
// ".nnnnnn") read as local time.  0 with *seconds and *microseconds set;
// -1 after message 8999 for another length (seconds untouched) or when the
// time cannot be converted (seconds 0).
int timestamp2seconds(char* timestamp, unsigned* seconds, unsigned* microseconds);

// Local time text: "Un-initialized" for seconds 0 and iso 0; otherwise
// "mm-dd-yyyy hh:mm:ss" (iso 0) or "yyyy-mm-ddThh:mm:ss" (iso set), with
// ".uuuuuu" when microseconds >= 1.  out holds at least 27 characters;
// returns out (an empty text when the time cannot be converted).
char* timeSTRING(long seconds, int microseconds, char* out, int iso);
// Local time as "yyyy-mm-dd-hh.mm.ss"; returns out (27 characters).
char* timestampSTRING(long seconds, char* out);
// UTC text by style: 'C' as timeSTRING's iso 0 form (seconds 0 gives
// "Un-initialized"), 'X' as its iso form, 'D' "yyyy-mm-dd-hh.mm.ss"; any
// other style writes nothing.  Returns out.
char* gmtimeSTRING(long seconds, int microseconds, char* out, char style);

// Packed decimal values (two digits a byte, high nibble first).
// DATE (4 bytes) as "yyyy-mm-dd", 10 characters, no terminator.
void unpackDate(const unsigned char* packed, char* out);
// TIME (3 bytes) as "hh.mm.ss", 8 characters, no terminator.
void unpackTime(const unsigned char* packed, char* out);
// TIMESTAMP as "yyyy-mm-dd-hh.mm.ss", then "." and length fraction digits
// when length > 0 (the first min(precision, length) from the value, the
// rest '0'; precision counts only for a database of version 9.7 or later,
// else 6).  No terminator.  Returns the fraction digits written (length, or
// 0).
int unpackTimeStamp(const unsigned char* packed, char* out, int precision, int length);
// TIMESTAMP WITH TIME ZONE shifted by its zone into the zone's local time,
// written as a VARCHAR: a 16-bit length (host order), then the text
// "yyyy-mm-dd-hh.mm.ss[.fraction]+hh:mm" and a terminator (the fraction as
// in unpackTimeStamp, precision taken as given).  out holds 2 + 26 +
// length + 1 characters.  Returns the text length.
int unpackTimeZone(const unsigned char* packed, char* out, int precision, int length);

#endif
