// ossFile.h - the portable file handle OSSHFile and its parameter records.
//
// OSSHFile is one open file descriptor plus at most one memory mapping of that
// file.  Every operation that needs arguments takes a versioned parameter
// record (ossParam.h), returns an error-catalogue code (0 for success), writes
// one log record where a failure is first seen and hands a failed system call
// to ossSystemErrorHandler, which maps the error number through the shared
// table.  Each operation traces itself under its own function identifier.
//
// The handle is a plain class: destroying it neither closes the descriptor
// nor removes the mapping; the owner calls unmap and close first.  One thread
// uses a handle at a time.  Record locks are the system's: they belong to the
// process, so two handles of one process on one file do not exclude each
// other, and closing any descriptor of the file drops the process's locks.
//
// This header also holds the two path operations that opening a file relies
// on: the access test ossPathTest and ossFileSetPermissions.
#ifndef ZIDE_CORE_OSSFILE_H
#define ZIDE_CORE_OSSFILE_H

#include <stdint.h>

#include "ecf.h"

// Dispositions of OSSFileOpenParam.
enum : uint32_t {
    OSS_FILE_OPEN_EXISTING = 1,      // open an existing file
    OSS_FILE_OPEN_ALWAYS = 2,        // open, creating the file when missing
    OSS_FILE_TRUNCATE_EXISTING = 4,  // open an existing file, truncated to 0
    OSS_FILE_CREATE_NEW = 8,         // create a new file; fail when it exists
    OSS_FILE_CREATE_ALWAYS = 16,     // create the file, or truncate it
};

// Access values of OSSFileOpenParam.
enum : uint32_t {
    OSS_FILE_ACCESS_READ = 1,
    OSS_FILE_ACCESS_WRITE = 2,
    OSS_FILE_ACCESS_READWRITE = 4,
};

// Flag bits of OSSFileOpenParam; other bits are ignored.
enum : uint32_t {
    OSS_FILE_FLAG_SYNC = 0x1,            // synchronous writes
    OSS_FILE_FLAG_REMOVE_NAME = 0x2,     // the file lives only as long as the descriptor
    OSS_FILE_FLAG_AS_SAFE_USER = 0x4,    // a root process opens as its non-root user
};

// Origins of OSSFileSeekParam.
enum : uint32_t {
    OSS_FILE_SEEK_BEGIN = 0,
    OSS_FILE_SEEK_CURRENT = 1,
    OSS_FILE_SEEK_END = 2,
};

// Lock kinds and wait modes of OSSFileLockParam.
enum : uint32_t {
    OSS_FILE_LOCK_EXCLUSIVE = 1,  // a write lock
    OSS_FILE_LOCK_SHARED = 2,     // a read lock
};
enum : uint32_t {
    OSS_FILE_LOCK_WAIT = 1,    // wait until the lock is granted
    OSS_FILE_LOCK_NOWAIT = 2,  // fail at once on a conflicting lock
};

// Modes of OSSFileMapParam.
enum : uint32_t {
    OSS_FILE_MAP_READ_SHARED = 1,       // read only, shared
    OSS_FILE_MAP_COPY_ON_WRITE = 2,     // read and write, private copy
    OSS_FILE_MAP_READWRITE_SHARED = 4,  // read and write, shared with the file
};

// Test bits of OSSPathTestParam; a value with none of them (callers use
// OSS_PATH_TEST_EXISTS) tests existence only.
enum : uint32_t {
    OSS_PATH_TEST_EXISTS = 1,
    OSS_PATH_TEST_READ = 2,
    OSS_PATH_TEST_WRITE = 4,
    OSS_PATH_TEST_EXECUTE = 8,
};

struct OSSFileOpenParam {
    uint32_t version;
    const char* path;
    uint32_t disposition;  // OSS_FILE_OPEN_EXISTING ... OSS_FILE_CREATE_ALWAYS
    uint32_t access;       // OSS_FILE_ACCESS_*
    uint32_t flags;        // OSS_FILE_FLAG_*
    uint32_t permissions;  // mode bits of a file this call creates
    uint32_t reserved;     // not interpreted; reported in the failure record
};

struct OSSFileReadParam {
    uint32_t version;
    uint32_t length;    // bytes to read
    uint32_t reserved;  // 0
};

struct OSSFileWriteParam {
    uint32_t version;
    const void* buffer;
    uint32_t length;
    uint32_t reserved;  // reported in the failure record only
};

struct OSSFileSeekParam {
    uint32_t version;
    int64_t offset;
    uint32_t origin;    // OSS_FILE_SEEK_*
    uint32_t reserved;  // not read
};

struct OSSFileSetSizeParam {
    uint32_t version;
    uint64_t size;
    uint32_t flags;  // must be 0
};

struct OSSFileLockParam {
    uint32_t version;
    uint32_t kind;      // OSS_FILE_LOCK_EXCLUSIVE or OSS_FILE_LOCK_SHARED
    uint32_t waitMode;  // OSS_FILE_LOCK_WAIT or OSS_FILE_LOCK_NOWAIT
};

struct OSSFileMapParam {
    uint32_t version;
    uint32_t length;
    uint32_t mode;      // OSS_FILE_MAP_*; the mapping starts at file offset 0
    uint32_t reserved;  // reported in the failure record only
};

struct OSSPathTestParam {
    uint32_t version;
    const char* path;
    uint32_t testBits;  // OSS_PATH_TEST_*
    uint32_t reserved;  // 0; reported in the failure record only
};

class OSSHFile {
public:
    // A closed handle: descriptor -1, no mapping.
    OSSHFile() : m_fd(-1), m_mapLength(0), m_mapAddress(nullptr) {}

    // The descriptor, -1 while closed.  Not traced.
    int32_t getFileHandle() const { return m_fd; }

    // Opens param->path into this handle.  Returns 0, ECF_INVALID_PARAMETER
    // (bad disposition or access, truncating a read-only open, creating with
    // permissions 0), ECF_FILE_DOESNT_EXIST (disposition 1, missing path),
    // ECF_FILE_EXISTS (disposition 8, existing path), the code of a failed
    // user switch, or the mapped code of the failed system call.  A created
    // file gets exactly param->permissions, whatever the creation mask.  With
    // OSS_FILE_FLAG_AS_SAFE_USER a root process switches its effective user
    // for the open and switches back on every way out.  An open handle is
    // overwritten without being closed: callers close first.
    EcfErrorCode open(const OSSFileOpenParam* param);

    // Reads up to param->length bytes once (no repetition on interruption).
    // *count receives the bytes read.  Fewer bytes than asked, 0 included,
    // returns ECF_FILE_EOF (not logged).  A handle not open for reading
    // returns ECF_ACCESS_DENIED.
    EcfErrorCode read(const OSSFileReadParam* param, void* buffer, uint32_t* count);

    // Writes the whole buffer, repeating after interruptions and partial
    // writes.  *count receives the bytes written (0 on a failure).  A total
    // short of the length returns ECF_FILE_INCOMPLETE_WRITE.
    EcfErrorCode write(const OSSFileWriteParam* param, uint32_t* count);

    // Moves to base + offset (base by origin; a negative target becomes 0).
    // A target past the end of the file returns ECF_FILE_SEEK_BEYOND_EOF and
    // leaves the position alone; the end itself is allowed.  *position (may
    // be NULL) receives the new position.
    EcfErrorCode seek(const OSSFileSeekParam* param, uint64_t* position);

    // *size receives the file's size in bytes.
    EcfErrorCode getSize(uint64_t* size);

    // Grows (with zero bytes; the position is left at the new end) or shrinks
    // (the position is kept) the file.  Flags other than 0 give
    // ECF_INVALID_PARAMETER.
    EcfErrorCode setSize(const OSSFileSetSizeParam* param);

    // A record lock over the whole file, including later growth.  A
    // conflicting lock under OSS_FILE_LOCK_NOWAIT returns ECF_FILE_LOCK.
    EcfErrorCode lock(const OSSFileLockParam* param);
    EcfErrorCode unlock();

    // Maps param->length bytes from offset 0.  *address is the wanted address
    // on entry (NULL lets the system choose; otherwise exactly that address)
    // and the mapping's address on return (NULL on failure).
    EcfErrorCode map(const OSSFileMapParam* param, void** address);

    // Removes the mapping at address (NULL: the recorded one) with the
    // recorded length.
    EcfErrorCode unmap(void* address);

    // Forces the file's data to the device.
    EcfErrorCode sync();

    // Closes the descriptor once.  Success leaves the handle closed and forgets
    // the mapping without removing it; a failure leaves the handle unchanged.
    EcfErrorCode close();

    uint32_t getMapLength() const { return m_mapLength; }
    void* getMapAddress() const { return m_mapAddress; }

private:
    int32_t m_fd;
    uint32_t m_mapLength;
    void* m_mapAddress;
};

// Tests existence (OSS_PATH_TEST_EXISTS) or access rights of param->path.
// Returns 0; ECF_FILE_DOESNT_EXIST for a missing path and ECF_ACCESS_DENIED
// for a refused test (neither logged); or the mapped code of another failure.
// A symbolic link is followed.
EcfErrorCode ossPathTest(const OSSPathTestParam* param);

// Sets the mode bits of path (0 means 0640).  Returns 0 or the mapped code of
// the failed chmod.
EcfErrorCode ossFileSetPermissions(const char* path, uint32_t permissions);

#endif
