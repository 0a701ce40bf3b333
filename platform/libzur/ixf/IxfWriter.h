// IxfWriter.h - writes an IXF data file and, optionally, LOB files.
//
// Usage: open() with the file, the table name and the columns; appendRow()
// once per row; close().  A file that was not closed has no end record and
// any reader refuses it as truncated.  After the first failure of a write to
// disk the writer refuses all further calls.
//
// LOB files: with lobsInFile set, every non-null value of a BLOB, CLOB, DBCLOB
// or XML column goes to a LOB file, and the cell names the file, the value's
// byte offset in it and its length.  Values are packed one after the other
// into the same file until the next value would take it beyond
// lobFileBytes; then the next file is begun (lobFileBytes 0: one value per
// file, the older form).  The files are named path + base name + "." +
// number (three digits at least, no separator inserted: paths end in "/" as
// callers build them).  The k-th LOB file (k from 0) lies on
// lobPaths[k % lobPaths.size()]; the first base name numbers its files 001
// to 999, every later base name 000 to 999, and the next base name is taken
// when one is used up.  That is the order in which the load utility's
// clean-up looks for them.  The writer keeps one LOB file open at a time.
// Of each file it closed it keeps the identity its own descriptor saw
// (device, inode, size), so that a caller that reads the files back by
// name can tell that each is still the file written there: the files lie in
// folders that others may be able to rename entries of.
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFWRITER_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFWRITER_H

#include "IxfFormat.h"
#include "IxfTypes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zurixf {

// A LOB file as the writer's own descriptor saw it when the file was closed.
struct IxfLobFileRecord {
    std::string name;  // as made: path + base name + "." + number
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
};

struct IxfWriteOptions {
    bool lobsInFile = false;
    std::vector<std::string> lobPaths;      // needed with lobsInFile
    std::vector<std::string> lobFileNames;  // base names; needed with lobsInFile
    // A LOB file takes further values while it stays within this many
    // bytes (a larger value gets a file of its own); 0: one value a file.
    uint64_t lobFileBytes = kDefaultLobFileBytes;
    static constexpr uint64_t kDefaultLobFileBytes = uint64_t(64) << 20;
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
    // Number of LOB files made so far, and the full name of the k-th (k from
    // 0; the numbering above).
    uint64_t lobFilesWritten() const { return lobFiles_; }
    std::string lobFileName(uint64_t k) const;
    // The LOB files closed so far, in the order made (after close(): every
    // file written).
    const std::vector<IxfLobFileRecord>& lobFileRecords() const { return lobRecords_; }

private:
    IxfStatus fail(IxfStatus s);
    IxfStatus flush();
    IxfStatus startLobFile(uint64_t k);
    IxfStatus writeLob(std::string_view bytes);
    IxfStatus flushLobs();
    IxfStatus closeLobFile();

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
    // LOB files: files made so far (the last one is open), bytes of the
    // open one (written or waiting in lobOut_).
    uint64_t lobFiles_ = 0;
    uint64_t lobUsed_ = 0;
    int lobFd_ = -1;
    std::vector<IxfLobFileRecord> lobRecords_;
    std::string lobOut_;
    std::string lobRef_;  // the cell of a LOB value
    std::vector<std::pair<uint64_t, std::string_view>> pendingLobs_;  // the row's: file, bytes
};

}  // namespace zurixf

#endif
