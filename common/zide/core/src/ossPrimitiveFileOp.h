// ossPrimitiveFileOp.h - a thin file-descriptor wrapper for code that must work
// when little else does.
//
// OSSPrimitiveFileOp serves the trap-file writer inside fatal-signal
// handlers, the assertion report and the runtime's stack-dump files.  It
// allocates nothing, logs nothing and takes no lock; every operation is one
// system call (or a formatted write from a stack area) and is usable inside
// a signal handler.  Results are system error numbers (errno), 0 meaning
// success, not error-catalogue codes.
//
// The object owns no resource in the RAII sense: the destructor does not
// close, and close() keeps the descriptor number in the object, so callers
// close exactly once and open again (or adopt a descriptor) before reuse.
#ifndef ZIDE_CORE_OSSPRIMITIVEFILEOP_H
#define ZIDE_CORE_OSSPRIMITIVEFILEOP_H

#include <stdint.h>

// Open flags.  Read only wins over write only; neither means read and
// write.  CREATE creates a missing file (0644 less the creation mask) unless
// NO_CREATE is also given.  Other bits change nothing for open().
enum : uint32_t {
    OSS_PRIMITIVE_OPEN_READ = 0x1,
    OSS_PRIMITIVE_OPEN_WRITE = 0x2,
    OSS_PRIMITIVE_OPEN_NO_CREATE = 0x8,
    OSS_PRIMITIVE_OPEN_CREATE = 0x10,
    // Honoured by openNoFollow only: truncate the file to length 0.
    OSS_PRIMITIVE_OPEN_TRUNCATE = 0x20,
    // Honoured by openNoFollow only: an existing file of this user whose
    // mode is wider than the mode given is made afresh with exactly that
    // mode (ossSafeOpen's OSS_SAFE_EXACT_MODE), never written in place: a
    // descriptor opened on it while its mode allowed keeps the old file.
    OSS_PRIMITIVE_OPEN_EXACT_MODE = 0x40,
};

class OSSPrimitiveFileOp {
public:
    struct offsetType {
        int64_t offset;
    };

    OSSPrimitiveFileOp() : m_fd(-1) {}

    // Opens path as the flags say, repeating the call while it is interrupted.
    // Returns 0, or errno (the stored descriptor is then -1).
    int open(const char* path, unsigned int flags);
    int open(const char* path, unsigned long flags);
    // For flags written as plain int constants.
    int open(const char* path, int flags) { return open(path, static_cast<unsigned int>(flags)); }

    // As open(), but never through a symbolic link in the last path
    // component, and a created file gets mode (less the creation mask).
    // Used for files whose names come from the environment and for files
    // that hold process internals (trap files, debug reports).
    int openNoFollow(const char* path, unsigned int flags, unsigned int mode);

    // Uses descriptor 1 (standard output).
    void openConsole();
    // Adopts descriptor.
    void setFileHandle(int descriptor);
    // True while the object holds a descriptor number other than -1.
    bool isValid() const;
    // The descriptor number (-1 when none).
    int getFileHandle() const { return m_fd; }

    // One read of up to length bytes (no retry, no loop): 0 with *count, or
    // errno with *count 0.  Without a descriptor: EBADF.
    int read(unsigned int length, void* buffer, unsigned int* count);

    // Writes length bytes (0: the text in buffer up to its terminator), all
    // of them or fails: 0 on success, errno on failure (EBADF without a
    // descriptor).  Interrupted writes are repeated and partial writes
    // continued.
    int write(const void* buffer, unsigned int length);
    // The errno of the first write (write or fwrite) that failed since the
    // descriptor was opened or adopted, 0 when none did: a file written in
    // many writes is whole only while it is 0, whatever later writes did.
    int firstWriteError() const { return m_writeError; }

    // Formats into a 2,048-byte stack area (over-long text is cut to 2,047
    // characters) and writes the text.  Nothing is reported.
    void fwrite(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Position at the end of the file; nothing without a descriptor.
    void seekToEnd();
    // Position at an absolute offset; -1 leaves the position alone.
    void seekToOffset(const offsetType& offset);
    // The current offset, -1 on failure.
    offsetType getCurrentOffset() const;
    // 0 with the file size, or errno with the size 0.
    int getSize(offsetType* size);

    // Closes the descriptor when it is not -1; the number stays.
    void close();

    void ASSERT_VALID() const {}
    void ASSERT_THIS() const {}

protected:
    int m_fd;
    int m_writeError = 0;
};

// The free form of open() for callers that bind by name.
int OSSPrimitiveFileOp__open(OSSPrimitiveFileOp* object, const char* path, unsigned long flags);

#endif
