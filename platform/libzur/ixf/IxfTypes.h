// IxfTypes.h - column descriptions, values and results of the IXF file codec.
//
// The codec reads and writes IXF data files (see README.md beside this file
// for the byte layout).  Column types are the client library's SQL type codes
// (the SQLDA numbering: the even code is the NOT NULL form, the odd code the
// nullable form of the same type; the numbers equal the library's SQL_TYP_*
// constants).  Values travel as IxfValue: null, a 64-bit integer, a double or
// a byte string, by type as IxfColumn's table says.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFTYPES_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFTYPES_H

#include <cstdint>
#include <string>
#include <string_view>

namespace zurixf {

// The client library's SQL type codes (even, NOT NULL form).
inline constexpr uint16_t kTypeDate = 384;
inline constexpr uint16_t kTypeTime = 388;
inline constexpr uint16_t kTypeTimestamp = 392;
inline constexpr uint16_t kTypeDatalink = 396;
inline constexpr uint16_t kTypeBlob = 404;
inline constexpr uint16_t kTypeClob = 408;
inline constexpr uint16_t kTypeDbclob = 412;
inline constexpr uint16_t kTypeVarchar = 448;
inline constexpr uint16_t kTypeChar = 452;
inline constexpr uint16_t kTypeLongVarchar = 456;
inline constexpr uint16_t kTypeVargraphic = 464;
inline constexpr uint16_t kTypeGraphic = 468;
inline constexpr uint16_t kTypeLongVargraphic = 472;
inline constexpr uint16_t kTypeFloat = 480;  // length 4: REAL, 8: DOUBLE
inline constexpr uint16_t kTypeDecimal = 484;
inline constexpr uint16_t kTypeBigint = 492;
inline constexpr uint16_t kTypeInteger = 496;
inline constexpr uint16_t kTypeSmallint = 500;
inline constexpr uint16_t kTypeXml = 988;
inline constexpr uint16_t kTypeDecfloat = 996;

// The upper-case name of a type code (either form), or "type nnn".
std::string ixfTypeName(uint16_t sqlType);

// True for the types the codec stores (either form).
bool ixfTypeSupported(uint16_t sqlType);

// True for BLOB, CLOB, DBCLOB and XML: the types that may go to LOB files.
bool ixfIsLob(uint16_t sqlType);

// One column of the table.
//
// | type                        | length                          | value kind          |
// |-----------------------------|---------------------------------|---------------------|
// | SMALLINT, INTEGER, BIGINT   | ignored                         | integer             |
// | FLOAT                       | 4 (REAL) or 8 (DOUBLE)          | real (or integer)   |
// | DECIMAL                     | ignored: precision, scale       | bytes: the number's text, or integer, or real |
// | DECFLOAT                    | 8 or 16                         | bytes: the number's text, or integer, or real |
// | CHAR, GRAPHIC               | characters (2 bytes for GRAPHIC)| bytes               |
// | VARCHAR, LONG VARCHAR       | maximum bytes (<= 32767)        | bytes               |
// | VARGRAPHIC, LONG VARGRAPHIC | maximum characters (<= 16383)   | bytes, 2 per character |
// | DATE, TIME, TIMESTAMP       | text width (0: 10, 8, 26)       | bytes: the text     |
// | DATALINK                    | maximum bytes (<= 32767)        | bytes               |
// | BLOB, CLOB, XML             | maximum bytes (0: no limit)     | bytes               |
// | DBCLOB                      | maximum characters (0: no limit)| bytes, 2 per character |
struct IxfColumn {
    std::string name;        // at most 256 bytes
    uint16_t sqlType = 0;    // an odd code makes the column nullable
    uint32_t length = 0;
    uint8_t precision = 0;   // DECIMAL: 1 to 31
    uint8_t scale = 0;       // DECIMAL: 0 to precision
    bool nullable = false;
    bool lobInFile = false;  // set by the reader: the column's values lie in LOB files

    bool operator==(const IxfColumn&) const = default;
};

// One value of a row.  Reused values keep their byte buffers.
class IxfValue {
public:
    enum class Kind : uint8_t { null, integer, real, bytes };

    IxfValue() = default;
    static IxfValue makeNull() { return IxfValue(); }
    static IxfValue makeInteger(int64_t v) {
        IxfValue x;
        x.setInteger(v);
        return x;
    }
    static IxfValue makeReal(double v) {
        IxfValue x;
        x.setReal(v);
        return x;
    }
    static IxfValue makeBytes(std::string_view v) {
        IxfValue x;
        x.setBytes(v);
        return x;
    }

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::null; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }
    const std::string& bytes() const { return bytes_; }

    void setNull() { kind_ = Kind::null; }
    void setInteger(int64_t v) {
        kind_ = Kind::integer;
        integer_ = v;
    }
    void setReal(double v) {
        kind_ = Kind::real;
        real_ = v;
    }
    void setBytes(std::string_view v) {
        kind_ = Kind::bytes;
        bytes_.assign(v.data(), v.size());
    }
    std::string& mutableBytes() {
        kind_ = Kind::bytes;
        return bytes_;
    }

    // Same kind and same value (reals compare bit for bit).
    bool operator==(const IxfValue& other) const;

private:
    Kind kind_ = Kind::null;
    int64_t integer_ = 0;
    double real_ = 0;
    std::string bytes_;
};

// Outcome classes of the codec's operations.
enum class IxfErrc {
    ok = 0,
    endOfData,        // readRow: no more rows (not an error)
    badArgument,      // a column description or option the codec cannot take
    badValue,         // a value that does not fit its column
    ioError,          // the system refused a read or write
    badFormat,        // the file is not a well-formed IXF file
    truncated,        // the file ends inside a record or before its end record
    lobFileMissing,   // a referenced LOB file is in none of the LOB paths
    lobFileBad,       // a LOB file is shorter than its reference says
    lobNamesExhausted // more LOB values than the LOB file base names can number
};

class [[nodiscard]] IxfStatus {
public:
    IxfStatus() = default;
    IxfStatus(IxfErrc code, std::string message) : code_(code), message_(std::move(message)) {}
    bool ok() const { return code_ == IxfErrc::ok; }
    IxfErrc code() const { return code_; }
    const std::string& message() const { return message_; }

private:
    IxfErrc code_ = IxfErrc::ok;
    std::string message_;
};

}  // namespace zurixf

#endif
