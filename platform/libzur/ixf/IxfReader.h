// IxfReader.h - reads an IXF data file and the LOB files it refers to.
//
// open() reads and checks the header, table and column descriptor records;
// readRow() gives one row per call and, after the last row, checks the end
// record (its row count, and that nothing follows it).  Whatever is wrong
// with the file - a record cut short, a length field that is not six digits,
// a record of the wrong type or size, a data record out of sequence, a value
// that runs past its record, a missing end record - ends the read with a
// message naming the byte offset; the reader never reads past a record and
// never returns a row it could not read whole.  A failure is final: later
// calls repeat it.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFREADER_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFREADER_H

#include "IxfFormat.h"
#include "IxfTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zurixf {

struct IxfReadOptions {
    // Folders searched in order for the LOB files that cells refer to
    // (path + file name, as the writer joins them).  Empty: the folder of the
    // IXF file.
    std::vector<std::string> lobPaths;
};

class IxfReader {
public:
    IxfReader() = default;
    ~IxfReader();
    IxfReader(const IxfReader&) = delete;
    IxfReader& operator=(const IxfReader&) = delete;

    // Opens the file and reads its descriptive records.  ioError when it
    // cannot be opened or read; badFormat or truncated when the records are
    // not those of an IXF file of this format.
    IxfStatus open(const std::string& path, const IxfReadOptions& options = {});

    const std::string& tableName() const { return table_; }
    const std::vector<IxfColumn>& columns() const { return columns_; }

    // Reads the next row into row (resized to the column count).  Returns ok
    // with a row; endOfData after the last row once the end record checked
    // out; otherwise an error (badFormat, truncated, ioError, lobFileMissing,
    // lobFileBad) and row is not to be used.
    IxfStatus readRow(std::vector<IxfValue>& row);

    uint64_t rowsRead() const { return rows_; }
    void close();

private:
    IxfStatus fail(IxfStatus s);
    IxfStatus fill(size_t need, bool& complete);
    // The next record: its first byte, total size and file offset.  endOfData
    // at a clean end of the file.
    IxfStatus nextRecord(const char*& rec, size_t& size, uint64_t& offset);
    IxfStatus readHead();
    IxfStatus readLob(const IxfColumn& c, size_t index, const char* ref, size_t refLength,
                      IxfValue& value);
    IxfStatus openLob(std::string_view name);
    void closeLob();
    std::string where(uint64_t offset) const;

    int fd_ = -1;
    std::string path_;
    IxfReadOptions options_;
    std::vector<char> buf_;
    size_t pos_ = 0;
    size_t end_ = 0;
    uint64_t bufOffset_ = 0;  // file offset of buf_[0]
    bool eof_ = false;

    std::string table_;
    std::vector<IxfColumn> columns_;
    format::RowLayout layout_;
    std::vector<size_t> fixedColumns_;   // columns with a cell in record 1's fixed part
    std::vector<long> variableColumn_;   // per record: its variable column, or -1
    uint64_t rows_ = 0;
    bool done_ = false;
    // The LOB file of the last reference, kept open for the next one.
    int lobFd_ = -1;
    std::string lobName_, lobFound_;
    uint64_t lobSize_ = 0;
    IxfStatus failure_;
};

}  // namespace zurixf

#endif
