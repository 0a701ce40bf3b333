// IxfWriter.h - writes an IXF data file and, optionally, LOB files.
//
// Usage: open() with the file, the table name and the columns; appendRow()
// once per row; close().  A file that was not closed has no end record and
// any reader refuses it as truncated.  After the first failure of a write to
// disk the writer refuses all further calls.
//
// LOB files: with lobsInFile set, every non-null value of a BLOB, CLOB, DBCLOB
// or XML column goes to a file of its own, and the cell names that file.  The
// files are named path + base name + "." + number (three digits at least, no
// separator inserted: paths end in "/" as callers build them).  The k-th LOB
// file (k from 0) lies on lobPaths[k % lobPaths.size()]; the first base name
// numbers its files 001 to 999, every later base name 000 to 999, and the
// next base name is taken when one is used up.  That is the order in which
// the load utility's clean-up looks for them.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFWRITER_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFWRITER_H

#include "IxfFormat.h"
#include "IxfTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zurixf {

struct IxfWriteOptions {
    bool lobsInFile = false;
    std::vector<std::string> lobPaths;      // needed with lobsInFile
    std::vector<std::string> lobFileNames;  // base names; needed with lobsInFile
};

class IxfWriter {
public:
    IxfWriter() = default;
    ~IxfWriter();
    IxfWriter(const IxfWriter&) = delete;
    IxfWriter& operator=(const IxfWriter&) = delete;

    // Creates (or replaces) the file and writes the header, table and column
    // descriptor records.  Fails with badArgument for a column the format
    // cannot hold (see IxfColumn), no columns, a table name over 256 bytes,
    // or lobsInFile without LOB paths or base names; ioError when the file
    // cannot be created.
    IxfStatus open(const std::string& path, const std::string& tableName,
                   const std::vector<IxfColumn>& columns, const IxfWriteOptions& options = {});

    // Appends one row, one value per column.  badValue (nothing written) when
    // a value does not suit its column: a wrong kind, out of range, too long,
    // NULL in a NOT NULL column; lobNamesExhausted when the base names cannot
    // number another LOB file; ioError when a write fails.
    IxfStatus appendRow(const std::vector<IxfValue>& row) { return appendRow(row.data(), row.size()); }
    IxfStatus appendRow(const IxfValue* values, size_t count);

    // Writes the end record and closes the file.
    IxfStatus close();

    // Closes the file without its end record and removes it and every LOB
    // file written so far.
    void discard();

    // The columns as written (types in their even form, defaults filled in).
    const std::vector<IxfColumn>& columns() const { return columns_; }
    uint64_t rowsWritten() const { return rows_; }
    // Full names of the LOB files written, in order.
    const std::vector<std::string>& lobFilesWritten() const { return lobFiles_; }

private:
    IxfStatus fail(IxfStatus s);
    IxfStatus flush();
    IxfStatus nextLobFileName(std::string& name, std::string& fullName);
    IxfStatus writeLobFile(const std::string& fullName, std::string_view bytes);

    int fd_ = -1;
    bool failed_ = false;
    std::string path_;
    std::vector<IxfColumn> columns_;
    format::RowLayout layout_;
    IxfWriteOptions options_;
    std::string out_;     // records not yet written
    std::string row_;     // the row being built
    std::string scratch_;
    uint64_t rows_ = 0;
    // LOB file numbering: files made so far, base name index, next number.
    uint64_t lobCount_ = 0;
    size_t lobBase_ = 0;
    unsigned lobNumber_ = 1;
    std::vector<std::string> lobFiles_;
};

}  // namespace zurixf

#endif
