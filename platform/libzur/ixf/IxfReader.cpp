// IxfReader.cpp - the IXF file reader.
//
// The file is read through one buffer that always holds the current record
// whole (records are at most 1,000,005 bytes).  Every field is checked
// against the record's own length before it is read; LOB file names from the
// cells are checked to be plain file names before they are joined to a path.
#include "IxfReader.h"
#include "ossSafeOpen.h"
#include "IxfIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zurixf {

using namespace format;

namespace {

// One mebibyte, 1,048,576 bytes, is more than the largest possible record of 1,000,005, so a
// buffer of this size holds any record whole, and a single read can bring in many small ones.
constexpr size_t kReadSize = 1 << 20;

std::string sysText() { return std::strerror(errno); }

// Why a read by name failed: the safe read's refusal, or the system's text.
std::string openFailure(int error) {
    // A null reason means the error is not one of the safe read's own refusals, so the system's
    // text describes it.
    const char* refused = ossSafeOpenReason(error);
    return refused ? refused : std::strerror(error);
}

// pread takes its offset explicitly and leaves the descriptor's file position alone, so one open
// LOB file can serve references in any order. If the file has become shorter than expected, a call
// returns 0 and transferAll turns that into EIO.
bool readFull(int fd, char* at, size_t size, uint64_t offset) {
    return io::transferAll(size, [&](size_t done, size_t left) {
        return ::pread(fd, at + done, left, static_cast<off_t>(offset + done));
    });
}

std::string text(const char* at, size_t n) { return std::string(at, n); }

}  // namespace

IxfReader::~IxfReader() { close(); }

// May be called repeatedly: open, fail, the end of the data and the destructor all come through
// here. Only the descriptors and the LOB name are reset; columns_, done_ and failure_ keep their
// values, and readRow relies on the last two after the file is closed.
void IxfReader::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    closeLob();
}

// The name is cleared together with the descriptor. lobSize_ and lobFound_ keep old values, so
// they describe an open file only while lobFd_ is not negative.
void IxfReader::closeLob() {
    if (lobFd_ >= 0)
        ::close(lobFd_);
    lobFd_ = -1;
    lobName_.clear();
}

// Opens the LOB file of a reference: under each LOB path in turn (or, given
// none, beside the IXF file), with the safe read: never through a symbolic
// link at its name, never a FIFO or device, and in a folder that others may
// write only a file of this user or root with one name.
IxfStatus IxfReader::openLob(std::string_view name) {
    // Without LOB paths the loop still runs once, for the folder of the IXF file.
    const size_t paths = options_.lobPaths.empty() ? 1 : options_.lobPaths.size();
    int fd = -1;
    for (size_t k = 0; k < paths; ++k) {
        std::string& f = lobFound_;
        if (options_.lobPaths.empty()) {
            size_t slash = path_.rfind('/');
            // The slash is kept: /data/t.ixf gives /data/ as the prefix. A path without a slash
            // gives an empty prefix, so the name is looked up in the current directory, as the IXF
            // file itself was.
            f.assign(slash == std::string::npos ? std::string() : path_.substr(0, slash + 1));
        } else {
            // The entry is used as a bare prefix. The name is appended directly with no separator,
            // so an entry has to end in a slash to name a folder.
            f.assign(options_.lobPaths[k]);
        }
        f.append(name);
        fd = ossSafeOpenRead(f.c_str());
        if (fd >= 0)
            break;
        // errno is saved at once, because building the message strings below may change it.
        const int error = errno;
        if (error == ENXIO)
            return IxfStatus(IxfErrc::lobFileBad, "LOB file " + f + " is not a regular file");
        // Only "not there" moves on to the next path. Any other error ends the search, so a file
        // that exists but cannot be opened is reported instead of being silently replaced by one
        // of the same name in a later path.
        if (error != ENOENT && error != ENOTDIR)
            return IxfStatus(IxfErrc::ioError, "cannot open LOB file " + f + ": " + openFailure(error));
    }
    if (fd < 0)
        return IxfStatus(IxfErrc::lobFileMissing, "LOB file " + std::string(name) + " is in none of " +
                                                      (options_.lobPaths.empty() ? "the IXF file's folder"
                                                                                 : "the LOB paths"));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // The message is built before the descriptor is closed, since close may overwrite the
        // errno that sysText reads.
        IxfStatus s(IxfErrc::ioError, "cannot read LOB file " + lobFound_ + ": " + sysText());
        ::close(fd);
        return s;
    }
    // The check is made on the open descriptor, not on the name, so its answer holds for the very
    // file that is read later even if the name is replaced meanwhile.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return IxfStatus(IxfErrc::lobFileBad, "LOB file " + lobFound_ + " is not a regular file");
    }
    // The members are set only once every check has passed. A non-negative lobFd_ therefore means
    // that lobName_, lobSize_ and lobFound_ all belong to that descriptor, which readLob needs
    // when it reuses the file.
    lobFd_ = fd;
    lobName_.assign(name);
    lobSize_ = static_cast<uint64_t>(st.st_size);
    return {};
}

// Makes an error final: readRow returns the stored status on each later call until open resets it,
// so reading never resumes in the middle of a row.
IxfStatus IxfReader::fail(IxfStatus s) {
    failure_ = s;
    close();
    return s;
}

std::string IxfReader::where(uint64_t offset) const {
    return path_ + ", offset " + std::to_string(offset);
}

// Makes at least need bytes available from pos_ on. Reaching the end of the file is not an error
// here: the status is ok and complete is false, and the caller decides what that means. The unread
// bytes are those from pos_ up to end_, and bufOffset_ is the file offset of the buffer's first
// byte. Moving or resizing the buffer invalidates record pointers handed out earlier.
IxfStatus IxfReader::fill(size_t need, bool& complete) {
    complete = end_ - pos_ >= need;
    if (complete)
        return {};
    if (pos_ > 0) {
        // Slides the unread bytes to the front. With pos_ 1,000,000 and end_ 1,048,576, 48,576
        // bytes move and bufOffset_ grows by 1,000,000, so bufOffset_ + pos_ still gives the same
        // place in the file. The two ranges may overlap, hence memmove.
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        bufOffset_ += pos_;
        end_ -= pos_;
        pos_ = 0;
    }
    if (buf_.size() < std::max(need, kReadSize))
        buf_.resize(std::max(need, kReadSize));
    while (end_ < need && !eof_) {
        // Asks for all the free space, not just the missing bytes, so that following records come
        // along. As end_ is below need and the buffer holds at least need bytes, the requested
        // size is never 0, and a result of 0 does mean the end of the file.
        ssize_t n = ::read(fd_, buf_.data() + end_, buf_.size() - end_);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return IxfStatus(IxfErrc::ioError, "cannot read " + path_ + ": " + sysText());
        if (n == 0)
            eof_ = true;
        end_ += static_cast<size_t>(n);
    }
    complete = end_ - pos_ >= need;
    return {};
}

// Hands out a pointer into the buffer, valid only until the next call. offset is set before
// anything can fail, so callers can use it in messages for every outcome. endOfData means the file
// stopped exactly between two records; whether that is allowed there is up to the caller.
IxfStatus IxfReader::nextRecord(const char*& rec, size_t& size, uint64_t& offset) {
    bool complete;
    offset = bufOffset_ + pos_;
    // Seven bytes are the length field and the type letter, the least that a record can have.
    if (IxfStatus s = fill(kLengthWidth + 1, complete); !s.ok())
        return s;
    if (!complete) {
        // Nothing left is a clean end; one to six bytes left over are a cut-off record head.
        if (end_ == pos_)
            return IxfStatus(IxfErrc::endOfData, "");
        return IxfStatus(IxfErrc::truncated, where(offset) + ": the file ends inside a record head");
    }
    uint64_t length;
    if (!getDigits(buf_.data() + pos_, kLengthWidth, length))
        return IxfStatus(IxfErrc::badFormat, where(offset) + ": the record length '" +
                                                 text(buf_.data() + pos_, kLengthWidth) +
                                                 "' is not six decimal digits");
    // Without this check a record could lack its type letter, which callers read without looking
    // at the size.
    if (length == 0)
        return IxfStatus(IxfErrc::badFormat, where(offset) + ": a record of length 0");
    // This second fill may move the record to the front of the buffer, so rec is taken only after
    // it.
    if (IxfStatus s = fill(kLengthWidth + length, complete); !s.ok())
        return s;
    if (!complete)
        return IxfStatus(IxfErrc::truncated,
                         where(offset) + ": the record declares " + std::to_string(length) +
                             " bytes after its length field but the file ends after " +
                             std::to_string(end_ - pos_ - kLengthWidth));
    rec = buf_.data() + pos_;
    // The size includes the length field, so it compares directly with the offsets and sizes in
    // IxfFormat.h. A header record starts with 000040 and has size 46.
    size = kLengthWidth + length;
    pos_ += size;
    return {};
}

// The same reader can open one file after another: the old descriptors are closed and the state of
// the previous file is reset first. A failure leaves failure_ set, so a following readRow repeats
// it.
IxfStatus IxfReader::open(const std::string& path, const IxfReadOptions& options) {
    close();
    path_ = path;
    options_ = options;
    pos_ = end_ = 0;
    bufOffset_ = 0;
    eof_ = false;
    table_.clear();
    columns_.clear();
    rows_ = 0;
    done_ = false;
    failure_ = IxfStatus();
    // The safe read: a FIFO or device at the name fails, never blocks; no
    // link at the name is followed; in a folder that others may write, only
    // a file of this user or root with one name is read (another user may
    // have put a file there in place of the one the caller wrote).
    fd_ = ossSafeOpenRead(path.c_str());
    if (fd_ < 0)
        return fail(IxfStatus(IxfErrc::ioError, "cannot open " + path + ": " + openFailure(errno)));
    if (IxfStatus s = readHead(); !s.ok())
        return fail(s);
    return {};
}

// Reads the header, the table record and one descriptor per column, and leaves pos_ at the first
// data record. The cell layout is computed anew from the column types and must match the stored
// one, so readRow can work from layout_ alone.
IxfStatus IxfReader::readHead() {
    const char* rec;
    size_t size;
    uint64_t offset;
    // Reads the next record, which must be of the given type and size.
    auto expect = [&](char type, size_t wanted, const char* what) -> IxfStatus {
        IxfStatus s = nextRecord(rec, size, offset);
        // No head record may be missing, so a clean end of the file counts as truncation here.
        if (s.code() == IxfErrc::endOfData)
            return IxfStatus(IxfErrc::truncated,
                             where(offset) + ": the file ends where the " + what + " record belongs");
        if (!s.ok())
            return s;
        if (rec[kTypeOffset] != type)
            return IxfStatus(IxfErrc::badFormat, where(offset) + ": record type '" +
                                                     text(rec + kTypeOffset, 1) + "' where the " +
                                                     what + " record belongs");
        // The exact size is what lets the code below read every field at its fixed offset without
        // further bounds checks.
        if (size != wanted)
            return IxfStatus(IxfErrc::badFormat, where(offset) + ": the " + std::string(what) +
                                                     " record has " + std::to_string(size) +
                                                     " bytes, not " + std::to_string(wanted));
        return {};
    };
    auto bad = [&](const std::string& what) {
        return IxfStatus(IxfErrc::badFormat, where(offset) + ": " + what);
    };
    auto number = [&](size_t at, size_t width, uint64_t& v) {
        return getDigits(rec + at, width, v);
    };

    if (IxfStatus s = expect(kHeaderType, kHdrSize, "header"); !s.ok())
        return s;
    if (std::memcmp(rec + kHdrIdentifier, kIdentifier, 3) != 0)
        return bad("not an IXF file (identifier '" + text(rec + kHdrIdentifier, 3) + "')");
    if (std::memcmp(rec + kHdrVersion, kVersion, 4) != 0)
        return bad("unsupported IXF format version '" + text(rec + kHdrVersion, 4) + "'");

    if (IxfStatus s = expect(kTableType, kTblSize, "table"); !s.ok())
        return s;
    uint64_t nameLength, columnCount, recordsPerRow;
    // Three digits can say up to 999, but the name field has 256 bytes; a larger length would take
    // in the fields behind it.
    if (!number(kTblNameLength, 3, nameLength) || nameLength > kNameWidth)
        return bad("bad table name length");
    table_.assign(rec + kTblName, nameLength);
    // Five digits could count 99,999 columns, while a descriptor numbers its column with four. The
    // check also comes before the vectors below are sized by the count.
    if (!number(kTblColumnCount, 5, columnCount) || columnCount == 0 || columnCount > kMaxColumns)
        return bad("bad column count '" + text(rec + kTblColumnCount, 5) + "'");
    if (!number(kTblRecordsPerRow, 3, recordsPerRow))
        return bad("bad data record count '" + text(rec + kTblRecordsPerRow, 3) + "'");

    std::vector<uint64_t> recordIds(columnCount), positions(columnCount);
    for (size_t i = 0; i < columnCount; ++i) {
        if (IxfStatus s = expect(kColumnType, kColSize, "column descriptor"); !s.ok())
            return s;
        IxfColumn c;
        uint64_t colNumber, sqlType, length, precision, scale;
        if (!number(kColNameLength, 3, nameLength) || nameLength > kNameWidth)
            return bad("bad column name length");
        c.name.assign(rec + kColName, nameLength);
        const char nullable = rec[kColNullable], inFile = rec[kColLobInFile];
        if ((nullable != 'Y' && nullable != 'N') || (inFile != 'Y' && inFile != 'N'))
            return bad("bad null or LOB file flag in the descriptor of column " + std::to_string(i + 1));
        // Descriptors must come in column order, numbered from 1 without gaps or repeats.
        if (!number(kColNumber, 4, colNumber) || colNumber != i + 1)
            return bad("column descriptor " + text(rec + kColNumber, 4) + " where column " +
                       std::to_string(i + 1) + " belongs");
        if (!number(kColSqlType, 3, sqlType) || !number(kColLength, 10, length) ||
            !number(kColPrecision, 3, precision) || !number(kColScale, 2, scale) ||
            !number(kColRecordId, 3, recordIds[i]) || !number(kColPosition, 6, positions[i]))
            return bad("a numeric field of column " + std::to_string(i + 1) + " is not decimal digits");
        // The checks precede the narrowing casts: ten digits reach 9,999,999,999, which does not
        // fit 32 bits, and three digits reach 999, which does not fit the 8-bit precision. An odd
        // type is refused because nullability has its own flag in the descriptor.
        if ((sqlType & 1) || length > UINT32_MAX || precision > 255)
            return bad("bad type or length of column " + std::to_string(i + 1));
        c.sqlType = static_cast<uint16_t>(sqlType);
        c.length = static_cast<uint32_t>(length);
        c.precision = static_cast<uint8_t>(precision);
        c.scale = static_cast<uint8_t>(scale);
        c.nullable = nullable == 'Y';
        // normalizeColumn works on a copy, which is then compared with the column as stored. A
        // descriptor is accepted only if it already was in the normalized form.
        IxfColumn normal = c;
        if (IxfStatus s = normalizeColumn(normal, i, inFile == 'Y'); !s.ok())
            return bad(s.message());
        c.lobInFile = inFile == 'Y';
        if (!(normal == c))
            return bad("the descriptor of column " + std::to_string(i + 1) + " is inconsistent");
        columns_.push_back(c);
    }
    if (IxfStatus s = computeLayout(columns_, layout_); !s.ok())
        return bad(s.message());
    if (layout_.records != recordsPerRow)
        return bad("the table record gives " + std::to_string(recordsPerRow) +
                   " data records per row, the columns make " + std::to_string(layout_.records));
    // Indexed by data record number minus 1; -1 marks a record without a variable cell. Together
    // with fixedColumns_ this assigns each column to exactly one of the two decoding paths in
    // readRow.
    variableColumn_.assign(layout_.records, -1);
    fixedColumns_.clear();
    for (size_t i = 0; i < columns_.size(); ++i) {
        const CellLayout& cell = layout_.cells[i];
        if (cell.recordId != recordIds[i] || cell.position != positions[i])
            return bad("column " + std::to_string(i + 1) + " lies at data record " +
                       std::to_string(recordIds[i]) + ", position " + std::to_string(positions[i]) +
                       "; its type places it at data record " + std::to_string(cell.recordId) +
                       ", position " + std::to_string(cell.position));
        if (cell.variable)
            variableColumn_[cell.recordId - 1] = static_cast<long>(i);
        else
            fixedColumns_.push_back(i);
    }
    return {};
}

// Reads the data records of one row, or the end record in their place. When it fails partway, row
// may already hold some of the new values, so its contents count only with an ok status.
IxfStatus IxfReader::readRow(std::vector<IxfValue>& row) {
    if (!failure_.ok())
        return failure_;
    // Tested before the descriptor, because the end record closes the file: calls after the end
    // keep returning endOfData instead of complaining that no file is open.
    if (done_)
        return IxfStatus(IxfErrc::endOfData, "");
    if (fd_ < 0)
        return IxfStatus(IxfErrc::badArgument, "the reader has no file open");
    row.resize(columns_.size());
    // Messages only: built when a row fails.
    auto rowText = [this] { return "row " + std::to_string(rows_ + 1); };
    for (uint32_t r = 1; r <= layout_.records; ++r) {
        const char* rec;
        size_t size;
        uint64_t offset;
        IxfStatus s = nextRecord(rec, size, offset);
        // A complete file finishes with an end record, so running out of records earlier is
        // truncation, whether between rows or inside one.
        if (s.code() == IxfErrc::endOfData)
            return fail(IxfStatus(IxfErrc::truncated,
                                  where(offset) + ": the file ends " +
                                      (r == 1 ? "after " + std::to_string(rows_) + " rows without its end record"
                                              : "inside " + rowText())));
        if (!s.ok())
            return fail(s);
        auto bad = [&](const std::string& what) {
            return fail(IxfStatus(IxfErrc::badFormat, where(offset) + ": " + what));
        };
        const char type = rec[kTypeOffset];
        // The end record is accepted only where a new row would begin. Inside a row it falls
        // through to the record type error below.
        if (r == 1 && type == kEndType) {
            uint64_t count;
            if (size != kEndSize || !getDigits(rec + kEndRowCount, 12, count))
                return bad("malformed end record");
            if (count != rows_)
                return bad("the end record counts " + std::to_string(count) + " rows, the file holds " +
                           std::to_string(rows_));
            // Nothing may follow the end record. The call overwrites rec and offset, which is why
            // the count is checked first; even a few stray bytes make it fail with something other
            // than endOfData.
            s = nextRecord(rec, size, offset);
            if (s.code() != IxfErrc::endOfData)
                return s.ok() ? bad("a record follows the end record") : fail(s);
            done_ = true;
            close();
            return IxfStatus(IxfErrc::endOfData, "");
        }
        if (type != kDataType)
            return bad("record type '" + text(rec + kTypeOffset, 1) + "' where data record " +
                       std::to_string(r) + " of " + rowText() + " belongs");
        uint64_t id;
        if (size < kDataHead || !getDigits(rec + kDataRecordId, 3, id))
            return bad("malformed data record head");
        // Record ids start again at 1 in each row, so a lost or repeated record shows up here.
        if (id != r)
            return bad("data record " + std::to_string(id) + " where data record " + std::to_string(r) +
                       " of " + rowText() + " belongs");
        const size_t fixedEnd = layout_.fixedEnd[r - 1];
        // This one check covers all fixed cells of the record, so the loop below reads them
        // without testing bounds.
        if (size < fixedEnd)
            return bad("data record " + std::to_string(r) + " of " + rowText() + " has " +
                       std::to_string(size) + " bytes, its fixed-width columns need " +
                       std::to_string(fixedEnd));
        if (r == 1) {
            for (size_t i : fixedColumns_) {
                const IxfColumn& c = columns_[i];
                const CellLayout& cell = layout_.cells[i];
                // Positions count from 1 after the 14-byte head, so position 1 is byte 14. For a
                // nullable column the indicator then takes bytes 14 and 15 and the data starts at
                // 16.
                const char* at = rec + kDataHead - 1 + cell.position;
                if (c.nullable) {
                    // Any nonzero indicator means null; the cell's data bytes are then not looked
                    // at.
                    if (getU16(at) != 0) {
                        row[i].setNull();
                        continue;
                    }
                    at += 2;
                }
                if (IxfStatus ds = decodeFixed(c, cell, at, row[i]); !ds.ok())
                    return bad(rowText() + ", " + columnLabel(c, i) + ": " + ds.message());
            }
        }
        const long v = variableColumn_[r - 1];
        if (v < 0) {
            // Without a variable cell the record must end exactly with its fixed cells. The
            // subtraction in the message cannot wrap, as the size was found to be at least
            // fixedEnd above.
            if (size != fixedEnd)
                return bad("data record " + std::to_string(r) + " of " + rowText() + " has " +
                           std::to_string(size - fixedEnd) + " bytes after its last column");
            continue;
        }
        const size_t i = static_cast<size_t>(v);
        const IxfColumn& c = columns_[i];
        const CellLayout& cell = layout_.cells[i];
        size_t at = kDataHead - 1 + cell.position;
        auto cellText = [&] { return rowText() + ", " + columnLabel(c, i); };
        if (c.nullable) {
            if (at + 2 > size)
                return bad(cellText() + ": the null indicator runs past the data record");
            if (getU16(rec + at) != 0) {
                row[i].setNull();
                continue;
            }
            at += 2;
        }
        if (at + cell.lengthBytes > size)
            return bad(cellText() + ": the value's length runs past the data record");
        const uint64_t length = cell.lengthBytes == 2 ? getU16(rec + at) : getU32(rec + at);
        at += cell.lengthBytes;
        // The variable cell is the last in its record, so its value must fill the rest exactly. A
        // nullable cell at position 1 with a 2-byte length of 3 has its indicator at 14, its
        // length at 16 and its value at 18, and the record size must be 21.
        if (at + length != size)
            return bad(cellText() + ": a value of " + std::to_string(length) + " bytes in a data record with " +
                       std::to_string(size - at) + " bytes left");
        // For these columns the cell holds a reference to a LOB file, not the value. The status
        // code of readLob is passed on, so a missing file can be told from a malformed reference,
        // but either one ends the reading.
        if (c.lobInFile) {
            if (IxfStatus ls = readLob(c, i, rec + at, length, row[i]); !ls.ok())
                return fail(IxfStatus(ls.code(), where(offset) + ": " + cellText() + ": " + ls.message()));
        } else {
            decodeVariable(c, rec + at, length, row[i]);
        }
    }
    // Counted only when the whole row has been read, which the end record's count and the row
    // number in messages depend on.
    ++rows_;
    return {};
}

IxfStatus IxfReader::readLob(const IxfColumn& c, size_t, const char* ref, size_t refLength,
                             IxfValue& value) {
    // name.offset.length/ ; the name is a plain file name.
    std::string_view r(ref, refLength);
    auto bad = [&] {
        return IxfStatus(IxfErrc::badFormat, "malformed LOB file reference '" + std::string(r) + "'");
    };
    // The shortest possible reference, such as a.0.0/, has six characters.
    if (r.size() < 6 || r.back() != '/')
        return bad();
    std::string_view body = r.substr(0, r.size() - 1);
    // The reference is split from the right because the name may contain dots itself:
    // t.lob.001.200.50/ gives the name t.lob.001, offset 200 and length 50.
    size_t dot2 = body.rfind('.');
    // Excluding 0 keeps dot2 - 1 from wrapping around in the next search.
    if (dot2 == std::string_view::npos || dot2 == 0)
        return bad();
    size_t dot1 = body.rfind('.', dot2 - 1);
    if (dot1 == std::string_view::npos || dot1 == 0)
        return bad();
    std::string_view name = body.substr(0, dot1);
    std::string_view offText = body.substr(dot1 + 1, dot2 - dot1 - 1);
    std::string_view lenText = body.substr(dot2 + 1);
    uint64_t off, len;
    // At most 18 digits keep both numbers below 10^18, so their sum further down cannot overflow
    // 64 bits.
    if (offText.empty() || lenText.empty() || offText.size() > 18 || lenText.size() > 18 ||
        !getDigits(offText.data(), offText.size(), off) || !getDigits(lenText.data(), lenText.size(), len))
        return bad();
    // Without a slash and not a dot entry, the name stays in the folder it is joined to. A zero
    // byte would end the C string early, and a different file than the one named would be opened.
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
        name == "." || name == "..")
        return bad();
    // A DBCLOB length counts two-byte units, so a length of 1000 allows 2000 bytes. A length of 0
    // sets no limit of its own, and the 32-bit maximum applies.
    const uint64_t limit = c.length == 0 ? UINT32_MAX
                                         : static_cast<uint64_t>(c.length) * (c.sqlType == kTypeDbclob ? 2 : 1);
    if (len > limit)
        return IxfStatus(IxfErrc::badFormat, "a LOB of " + std::to_string(len) +
                                                 " bytes in a column of at most " + std::to_string(limit));

    // Values packed into one LOB file follow one another: the file found
    // for the last reference stays open for the next.
    if (lobFd_ < 0 || name != lobName_) {
        // openLob overwrites lobFd_ without closing it, so the previous file must be closed here
        // or its descriptor would leak.
        closeLob();
        if (IxfStatus s = openLob(name); !s.ok())
            return s;
    }
    // Checked before the value is resized, so memory is only taken for bytes the file had when it
    // was opened. With 100 bytes in the file, offset 60 and length 50 ask for 110 and fail.
    if (lobSize_ < off + len)
        return IxfStatus(IxfErrc::lobFileBad, "LOB file " + lobFound_ + " holds " + std::to_string(lobSize_) +
                                                  " bytes; the cell asks for " + std::to_string(len) +
                                                  " bytes from offset " + std::to_string(off));
    const int fd = lobFd_;
    const std::string& found = lobFound_;
    std::string& bytes = value.mutableBytes();
    // The file is read straight into the value's own buffer. A length of 0 leaves an empty value,
    // not a null one, and needs no read.
    bytes.resize(len);
    if (len > 0 && !readFull(fd, bytes.data(), len, off))
        return IxfStatus(IxfErrc::ioError, "cannot read LOB file " + found + ": " + sysText());
    return {};
}

}  // namespace zurixf
