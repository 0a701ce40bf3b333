// IxfFormat.h - record offsets, row layout and cell coding of IXF files
// (internal to the codec; README.md documents the same layout in prose).
//
// Every record starts with its length as six decimal digits (the bytes that
// follow the field) and a one-letter record type.  The offsets below are from
// the record's first byte.  The column descriptor's null flag, SQL type, data
// record id and position, and the data record's id and 14-byte head, are read
// by other programs at exactly these offsets: stored files rely on them.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFFORMAT_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFFORMAT_H

#include "IxfTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zurixf::format {

inline constexpr size_t kLengthWidth = 6;
inline constexpr size_t kMaxRecordLength = 999999;  // what six digits can count
inline constexpr size_t kTypeOffset = 6;

inline constexpr char kHeaderType = 'H';
inline constexpr char kTableType = 'T';
inline constexpr char kColumnType = 'C';
inline constexpr char kDataType = 'D';
inline constexpr char kEndType = 'E';

// Header record.
inline constexpr size_t kHdrIdentifier = 7;   // "IXF"
inline constexpr size_t kHdrVersion = 10;     // "0001"
inline constexpr size_t kHdrWriter = 14;      // 8 characters, blank-padded
inline constexpr size_t kHdrDate = 22;        // YYYYMMDD
inline constexpr size_t kHdrTime = 30;        // HHMMSS
inline constexpr size_t kHdrSbcsCodePage = 36;  // 5 digits
inline constexpr size_t kHdrDbcsCodePage = 41;  // 5 digits
inline constexpr size_t kHdrSize = 46;
inline constexpr char kIdentifier[] = "IXF";
inline constexpr char kVersion[] = "0001";
inline constexpr char kWriterName[] = "ZURIXF  ";
inline constexpr unsigned kSbcsCodePage = 1208;  // character data: UTF-8
inline constexpr unsigned kDbcsCodePage = 1200;  // graphic data: UTF-16

// Table record.
inline constexpr size_t kNameWidth = 256;
inline constexpr size_t kTblNameLength = 7;     // 3 digits
inline constexpr size_t kTblName = 10;          // 256 bytes, blank-padded
inline constexpr size_t kTblColumnCount = 266;  // 5 digits
inline constexpr size_t kTblRecordsPerRow = 271;  // 3 digits
inline constexpr size_t kTblSize = 274;

// Column descriptor record.
inline constexpr size_t kColNameLength = 7;   // 3 digits
inline constexpr size_t kColName = 10;        // 256 bytes, blank-padded
inline constexpr size_t kColNullable = 266;   // Y or N
inline constexpr size_t kColLobInFile = 267;  // Y or N
inline constexpr size_t kColNumber = 268;     // 4 digits, from 1
inline constexpr size_t kColSqlType = 272;    // 3 digits, the even code
inline constexpr size_t kColLength = 275;     // 10 digits
inline constexpr size_t kColPrecision = 285;  // 3 digits
inline constexpr size_t kColScale = 288;      // 2 digits
inline constexpr size_t kColRecordId = 290;   // 3 digits
inline constexpr size_t kColPosition = 293;   // 6 digits, from 1
inline constexpr size_t kColSize = 299;

// Data record.
inline constexpr size_t kDataRecordId = 7;  // 3 digits
inline constexpr size_t kDataReserved = 10; // 4 blanks
inline constexpr size_t kDataHead = 14;     // a column at position p starts at 13 + p

// End record.
inline constexpr size_t kEndRowCount = 7;   // 12 digits
inline constexpr size_t kEndSize = 19;

inline constexpr size_t kMaxColumns = 9999;
inline constexpr size_t kMaxRecordsPerRow = 999;
inline constexpr uint32_t kMaxVarLength = 32767;

// Where one column's cell lies and how it is coded.
struct CellLayout {
    uint32_t recordId = 0;   // 1-based data record of the row
    uint32_t position = 0;   // 1-based, after the data record head
    bool variable = false;   // last cell of its record, its length prefixed
    uint32_t width = 0;      // fixed cells: data bytes (without indicator)
    uint8_t lengthBytes = 0; // variable cells: 2 or 4
};

struct RowLayout {
    std::vector<CellLayout> cells;
    uint32_t records = 0;
    // Per record: bytes from the record start to the end of its fixed cells.
    std::vector<uint32_t> fixedEnd;
};

// Checks and completes a column description (odd type -> nullable, default
// widths of DATE, TIME and TIMESTAMP).  lobsInFile marks LOB columns.
IxfStatus normalizeColumn(IxfColumn& column, size_t index, bool lobsInFile);

// Places the columns' cells into data records: the fixed-width cells first,
// in column order, in record 1, then each variable cell at the end of a
// record of its own (the first one at the end of record 1).
IxfStatus computeLayout(const std::vector<IxfColumn>& columns, RowLayout& layout);

void putDigits(char* at, size_t width, uint64_t value);
bool getDigits(const char* at, size_t width, uint64_t& value);

inline void putU16(char* at, uint16_t v) {
    at[0] = static_cast<char>(v >> 8);
    at[1] = static_cast<char>(v);
}
inline uint16_t getU16(const char* at) {
    return static_cast<uint16_t>((static_cast<unsigned char>(at[0]) << 8) |
                                 static_cast<unsigned char>(at[1]));
}
inline void putU32(char* at, uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8)
        at[i] = static_cast<char>(v);
}
inline uint32_t getU32(const char* at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(at[i]);
    return v;
}

// The cell functions below return messages without the column's name; the
// writer and reader put the row and column in front.

// Codes a value into a fixed cell of column c (width bytes at out).  The
// caller has checked for null.
IxfStatus encodeFixed(const IxfColumn& c, const CellLayout& cell, const IxfValue& v, char* out);

// The bytes that a variable cell of column c holds for v (not null); text
// conversions use scratch.
IxfStatus variableBytes(const IxfColumn& c, const IxfValue& v, std::string& scratch,
                        std::string_view& bytes);

// Reads a fixed cell back.  Fails only on a malformed packed decimal.
IxfStatus decodeFixed(const IxfColumn& c, const CellLayout& cell, const char* in, IxfValue& v);

// Reads a variable cell's bytes back into v (DECIMAL never; DECFLOAT as text).
void decodeVariable(const IxfColumn& c, const char* in, size_t length, IxfValue& v);

// Packed decimal <-> text, with the column's precision and scale.
IxfStatus packDecimal(std::string_view text, unsigned precision, unsigned scale, char* out);
bool unpackDecimal(const char* in, unsigned precision, unsigned scale, std::string& text);

// "column n (NAME)" for messages.
std::string columnLabel(const IxfColumn& c, size_t index);

}  // namespace zurixf::format

#endif
