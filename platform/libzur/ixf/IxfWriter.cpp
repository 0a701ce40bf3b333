// IxfWriter.cpp - the IXF file writer and LOB file naming.
//
// Rows are built in a scratch buffer and only then appended to the output
// buffer, so a value that does not fit leaves nothing behind: no partial row
// and no gap in the LOB file numbering.  The output buffer goes to disk in
// pieces of about a megabyte.
#include "IxfWriter.h"
#include "IxfIo.h"
#include "ossSafeOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace zurixf {

using namespace format;

namespace {

constexpr size_t kFlushSize = 1 << 20;

IxfStatus sysError(const std::string& what, const std::string& path) {
    return IxfStatus(IxfErrc::ioError, what + " " + path + ": " + std::strerror(errno));
}

// Creates (or empties) a file that holds table data: owner-only (0600),
// never through a symbolic link at its name, never blocking on a FIFO, and
// never into a file of another user (such a file is refused).
int createPrivate(const std::string& path) {
    return ossSafeOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600, OSS_SAFE_EXACT_MODE);
}

bool writeAll(int fd, const char* data, size_t size) {
    return io::transferAll(size, [&](size_t done, size_t left) { return ::write(fd, data + done, left); });
}

// Appends a record with the given type and body size, length field filled,
// body blank; returns the offset of the record's first byte.
size_t beginRecord(std::string& out, char type, size_t size) {
    size_t at = out.size();
    out.resize(at + size, ' ');
    putDigits(&out[at], kLengthWidth, size - kLengthWidth);
    out[at + kTypeOffset] = type;
    return at;
}

void putName(char* at, const std::string& name) {
    putDigits(at - 3, 3, name.size());
    std::memcpy(at, name.data(), name.size());
}

// LOB file k (from 0): the first base name numbers 001 to 999, every later
// one 000 to 999.  Base name index and number.
void lobFileNumber(uint64_t k, uint64_t& base, unsigned& number) {
    if (k < 999) {
        base = 0;
        number = static_cast<unsigned>(k + 1);
    } else {
        base = 1 + (k - 999) / 1000;
        number = static_cast<unsigned>((k - 999) % 1000);
    }
}

// Appends the decimal digits of v.
void appendNumber(std::string& out, uint64_t v) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, v);
    out.append(digits, r.ptr);
}

}  // namespace

IxfWriter::~IxfWriter() {
    if (fd_ >= 0)
        ::close(fd_);
    if (lobFd_ >= 0)
        ::close(lobFd_);
}

IxfStatus IxfWriter::fail(IxfStatus s) {
    failed_ = true;
    return s;
}

IxfStatus IxfWriter::open(const std::string& path, const std::string& tableName,
                          const std::vector<IxfColumn>& columns, const IxfWriteOptions& options) {
    if (fd_ >= 0)
        return IxfStatus(IxfErrc::badArgument, "the writer already has a file open");
    failed_ = false;
    path_.clear();
    columns_.clear();
    out_.clear();
    rows_ = 0;
    if (lobFd_ >= 0)
        ::close(lobFd_);
    lobFd_ = -1;
    lobFiles_ = 0;
    lobRecords_.clear();
    lobUsed_ = 0;
    lobOut_.clear();
    if (columns.empty())
        return IxfStatus(IxfErrc::badArgument, "a table needs at least one column");
    if (columns.size() > kMaxColumns)
        return IxfStatus(IxfErrc::badArgument, "a table has at most 9999 columns");
    if (tableName.size() > kNameWidth)
        return IxfStatus(IxfErrc::badArgument, "the table name is longer than 256 bytes");
    if (options.lobsInFile && (options.lobPaths.empty() || options.lobFileNames.empty()))
        return IxfStatus(IxfErrc::badArgument, "LOB files need at least one LOB path and one base name");
    columns_ = columns;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (IxfStatus s = normalizeColumn(columns_[i], i, options.lobsInFile); !s.ok())
            return s;
    if (IxfStatus s = computeLayout(columns_, layout_); !s.ok())
        return s;
    options_ = options;

    fd_ = createPrivate(path);
    if (fd_ < 0)
        return sysError("cannot create", path);
    path_ = path;
    out_.reserve(kFlushSize + (kFlushSize >> 2));

    size_t h = beginRecord(out_, kHeaderType, kHdrSize);
    std::memcpy(&out_[h + kHdrIdentifier], kIdentifier, 3);
    std::memcpy(&out_[h + kHdrVersion], kVersion, 4);
    std::memcpy(&out_[h + kHdrWriter], kWriterName, 8);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", (tm.tm_year + 1900) % 10000,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::memcpy(&out_[h + kHdrDate], stamp, 14);
    putDigits(&out_[h + kHdrSbcsCodePage], 5, kSbcsCodePage);
    putDigits(&out_[h + kHdrDbcsCodePage], 5, kDbcsCodePage);

    size_t t = beginRecord(out_, kTableType, kTblSize);
    putName(&out_[t + kTblName], tableName);
    putDigits(&out_[t + kTblColumnCount], 5, columns_.size());
    putDigits(&out_[t + kTblRecordsPerRow], 3, layout_.records);

    for (size_t i = 0; i < columns_.size(); ++i) {
        const IxfColumn& c = columns_[i];
        const CellLayout& cell = layout_.cells[i];
        size_t r = beginRecord(out_, kColumnType, kColSize);
        putName(&out_[r + kColName], c.name);
        out_[r + kColNullable] = c.nullable ? 'Y' : 'N';
        out_[r + kColLobInFile] = c.lobInFile ? 'Y' : 'N';
        putDigits(&out_[r + kColNumber], 4, i + 1);
        putDigits(&out_[r + kColSqlType], 3, c.sqlType);
        putDigits(&out_[r + kColLength], 10, c.length);
        putDigits(&out_[r + kColPrecision], 3, c.precision);
        putDigits(&out_[r + kColScale], 2, c.scale);
        putDigits(&out_[r + kColRecordId], 3, cell.recordId);
        putDigits(&out_[r + kColPosition], 6, cell.position);
    }
    return flush();
}

IxfStatus IxfWriter::flush() {
    if (out_.empty())
        return {};
    if (!writeAll(fd_, out_.data(), out_.size()))
        return fail(sysError("cannot write", path_));
    out_.clear();
    return {};
}

IxfStatus IxfWriter::appendRow(const IxfValue* values, size_t count) {
    if (fd_ < 0)
        return IxfStatus(IxfErrc::badArgument, "the writer has no file open");
    if (failed_)
        return IxfStatus(IxfErrc::ioError, "the writer failed earlier: " + path_);
    if (count != columns_.size())
        return IxfStatus(IxfErrc::badArgument, "a row of " + std::to_string(count) +
                                                   " values for a table of " +
                                                   std::to_string(columns_.size()) + " columns");
    // Messages only: built when a row fails.
    auto rowLabel = [this] { return "row " + std::to_string(rows_ + 1) + ", "; };
    auto rowError = [&](size_t i, const IxfStatus& s) {
        return IxfStatus(s.code(), rowLabel() + columnLabel(columns_[i], i) + ": " + s.message());
    };
    row_.clear();
    // The row's LOB values: the file each goes to and its bytes.  The LOB
    // file state is advanced on copies and kept only when the row is written.
    pendingLobs_.clear();
    uint64_t lobFiles = lobFiles_, lobUsed = lobUsed_;

    uint32_t record = 0;
    size_t recStart = 0;
    auto endRecord = [&]() -> bool {
        size_t size = row_.size() - recStart;
        if (size - kLengthWidth > kMaxRecordLength)
            return false;
        putDigits(&row_[recStart], kLengthWidth, size - kLengthWidth);
        return true;
    };
    auto tooLong = [&](size_t i) {
        return IxfStatus(IxfErrc::badValue, rowLabel() + columnLabel(columns_[i], i) +
                                                ": the value makes data record " + std::to_string(record) +
                                                " longer than 999999 bytes; write LOBs to LOB files");
    };
    auto startRecord = [&](uint32_t id) {
        record = id;
        recStart = beginRecord(row_, kDataType, kDataHead);
        putDigits(&row_[recStart + kDataRecordId], 3, id);
    };

    startRecord(1);
    // The fixed cells of the first record, zeroed at once, each at its
    // position.
    row_.resize(recStart + layout_.fixedEnd[0], '\0');
    for (size_t i = 0; i < columns_.size(); ++i) {
        const IxfColumn& c = columns_[i];
        const CellLayout& cell = layout_.cells[i];
        if (cell.variable)
            continue;
        const IxfValue& v = values[i];
        size_t at = recStart + kDataHead - 1 + cell.position;
        if (v.isNull()) {
            if (!c.nullable)
                return IxfStatus(IxfErrc::badValue, rowLabel() + columnLabel(c, i) + ": NULL in a NOT NULL column");
            putU16(&row_[at], 0xFFFF);
            continue;
        }
        if (c.nullable)
            at += 2;
        if (IxfStatus s = encodeFixed(c, cell, v, &row_[at]); !s.ok())
            return rowError(i, s);
    }
    for (size_t i = 0; i < columns_.size(); ++i) {
        const IxfColumn& c = columns_[i];
        const CellLayout& cell = layout_.cells[i];
        if (!cell.variable)
            continue;
        if (cell.recordId != record) {
            if (!endRecord())
                return tooLong(i - 1);
            startRecord(cell.recordId);
        }
        const IxfValue& v = values[i];
        size_t at = row_.size();
        if (v.isNull()) {
            if (!c.nullable)
                return IxfStatus(IxfErrc::badValue, rowLabel() + columnLabel(c, i) + ": NULL in a NOT NULL column");
            row_.resize(at + 2 + cell.lengthBytes, '\0');
            putU16(&row_[at], 0xFFFF);
            continue;
        }
        if (c.nullable) {
            row_.resize(at + 2, '\0');
            at += 2;
        }
        std::string_view bytes;
        if (IxfStatus s = variableBytes(c, v, scratch_, bytes); !s.ok())
            return rowError(i, s);
        if (c.lobInFile) {
            // The cell names the file, the offset and the length:
            // name.offset.length/ ; a value that the open file cannot take
            // begins the next file.
            if (lobFiles == 0 || options_.lobFileBytes == 0 ||
                (lobUsed > 0 && lobUsed + bytes.size() > options_.lobFileBytes)) {
                uint64_t base;
                unsigned number;
                lobFileNumber(lobFiles, base, number);
                if (base >= options_.lobFileNames.size())
                    return IxfStatus(IxfErrc::lobNamesExhausted,
                                     rowLabel() + columnLabel(c, i) +
                                         ": the LOB file base names are used up after " +
                                         std::to_string(lobFiles) + " LOB files");
                ++lobFiles;
                lobUsed = 0;
            }
            uint64_t base;
            unsigned number;
            lobFileNumber(lobFiles - 1, base, number);
            char digits[8];
            std::snprintf(digits, sizeof digits, ".%03u.", number);
            std::string& ref = lobRef_;
            ref.assign(options_.lobFileNames[base]);
            ref += digits;
            appendNumber(ref, lobUsed);
            ref += '.';
            appendNumber(ref, bytes.size());
            ref += '/';
            if (ref.size() > kMaxVarLength)
                return IxfStatus(IxfErrc::badArgument, rowLabel() + columnLabel(c, i) +
                                                           ": the LOB file name is too long");
            row_.resize(at + 2 + ref.size());
            putU16(&row_[at], static_cast<uint16_t>(ref.size()));
            std::memcpy(&row_[at + 2], ref.data(), ref.size());
            pendingLobs_.emplace_back(lobFiles - 1, bytes);
            lobUsed += bytes.size();
            continue;
        }
        if (row_.size() - recStart + cell.lengthBytes + bytes.size() > kLengthWidth + kMaxRecordLength)
            return tooLong(i);
        row_.resize(at + cell.lengthBytes + bytes.size());
        if (cell.lengthBytes == 2)
            putU16(&row_[at], static_cast<uint16_t>(bytes.size()));
        else
            putU32(&row_[at], static_cast<uint32_t>(bytes.size()));
        std::memcpy(&row_[at + cell.lengthBytes], bytes.data(), bytes.size());
    }
    if (!endRecord())
        return tooLong(columns_.size() - 1);

    // The row is sound: write its LOB values, then the row itself.
    for (const auto& [file, bytes] : pendingLobs_) {
        if (file + 1 != lobFiles_ || lobFd_ < 0)
            if (IxfStatus s = startLobFile(file); !s.ok())
                return fail(s);
        if (IxfStatus s = writeLob(bytes); !s.ok())
            return fail(s);
    }
    out_ += row_;
    ++rows_;
    if (out_.size() >= kFlushSize)
        return flush();
    return {};
}

std::string IxfWriter::lobFileName(uint64_t k) const {
    uint64_t base;
    unsigned number;
    lobFileNumber(k, base, number);
    if (options_.lobPaths.empty() || base >= options_.lobFileNames.size())
        return std::string();
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03u", number);
    return options_.lobPaths[k % options_.lobPaths.size()] + options_.lobFileNames[base] + digits;
}

// Ends the open LOB file (its waiting bytes written) and creates file k.
IxfStatus IxfWriter::startLobFile(uint64_t k) {
    if (IxfStatus s = closeLobFile(); !s.ok())
        return s;
    const std::string name = lobFileName(k);
    lobFd_ = createPrivate(name);
    if (lobFd_ < 0)
        return sysError("cannot create LOB file", name);
    lobFiles_ = k + 1;
    lobUsed_ = 0;
    return {};
}

IxfStatus IxfWriter::flushLobs() {
    if (lobOut_.empty())
        return {};
    bool ok = writeAll(lobFd_, lobOut_.data(), lobOut_.size());
    lobOut_.clear();
    if (!ok)
        return sysError("cannot write LOB file", lobFileName(lobFiles_ - 1));
    return {};
}

// Appends a value to the open LOB file: small values gather in lobOut_,
// a large one goes straight to the file.
IxfStatus IxfWriter::writeLob(std::string_view bytes) {
    lobUsed_ += bytes.size();
    if (lobOut_.size() + bytes.size() < kFlushSize) {
        lobOut_.append(bytes);
        return {};
    }
    if (IxfStatus s = flushLobs(); !s.ok())
        return s;
    if (!writeAll(lobFd_, bytes.data(), bytes.size()))
        return sysError("cannot write LOB file", lobFileName(lobFiles_ - 1));
    return {};
}

IxfStatus IxfWriter::closeLobFile() {
    if (lobFd_ < 0)
        return {};
    IxfStatus s = flushLobs();
    // The file as this descriptor wrote it, whatever is at its name now.
    struct stat st {};
    if (s.ok() && ::fstat(lobFd_, &st) != 0)
        s = sysError("cannot examine LOB file", lobFileName(lobFiles_ - 1));
    else if (s.ok())
        lobRecords_.push_back({lobFileName(lobFiles_ - 1), static_cast<uint64_t>(st.st_dev),
                               static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size)});
    int saved = errno;
    if (::close(lobFd_) != 0 && s.ok())
        s = sysError("cannot write LOB file", lobFileName(lobFiles_ - 1));
    else
        errno = saved;
    lobFd_ = -1;
    return s;
}

IxfStatus IxfWriter::close() {
    if (fd_ < 0)
        return IxfStatus(IxfErrc::badArgument, "the writer has no file open");
    IxfStatus s;
    if (failed_) {
        s = IxfStatus(IxfErrc::ioError, "the writer failed earlier: " + path_);
    } else if (s = closeLobFile(); !s.ok()) {
        failed_ = true;
    } else {
        size_t e = beginRecord(out_, kEndType, kEndSize);
        putDigits(&out_[e + kEndRowCount], 12, rows_);
        s = flush();
    }
    if (::close(fd_) != 0 && s.ok())
        s = fail(sysError("cannot write", path_));
    fd_ = -1;
    return s;
}

void IxfWriter::discard() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    failed_ = true;
    if (lobFd_ >= 0)
        ::close(lobFd_);
    lobFd_ = -1;
    lobOut_.clear();
    // The files that this writer made; their folders may be written by
    // others, so only a file of this user is removed, never what another
    // user put at the name since.
    if (!path_.empty())
        (void)ossSafeRemoveVetted(path_.c_str(), nullptr, 0);
    for (uint64_t k = 0; k < lobFiles_; ++k)
        (void)ossSafeRemoveVetted(lobFileName(k).c_str(), nullptr, 0);
    lobFiles_ = 0;
    lobRecords_.clear();
}

}  // namespace zurixf
