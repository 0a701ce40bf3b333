// ossPrimitiveFileOpLinux.cpp - OSSPrimitiveFileOp on Linux file descriptors.
//
// Every operation is a single system call, or a short loop of write calls,
// and touches no heap: this code runs inside fatal-signal handlers.
#include "ossPrimitiveFileOp.h"
#include "ossSafeOpen.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kCreateMode = 0644;
constexpr size_t kFormatArea = 2048;

int openMode(unsigned int flags)
{
    int mode;
    if (flags & OSS_PRIMITIVE_OPEN_READ) {
        mode = O_RDONLY;
    } else if (flags & OSS_PRIMITIVE_OPEN_WRITE) {
        mode = O_WRONLY;
    } else {
        mode = O_RDWR;
    }
    if ((flags & OSS_PRIMITIVE_OPEN_CREATE) && !(flags & OSS_PRIMITIVE_OPEN_NO_CREATE)) {
        mode |= O_CREAT;
    }
    return mode | O_LARGEFILE;
}

// Every open goes through the safe open in its folder as vetted: the
// folder first (nobody but its owner, root or, with the sticky bit, the
// file's owner may rename or remove what is in it, on a way nobody else
// may change), then the file in the folder descriptor the walk ended on:
// never through a symbolic link at the name when writing, never blocking on
// a FIFO, never into another user's file, a new file created exclusively.
// The names these opens take come from the environment (a debug folder, a
// trap file prefix, a log file): a folder that fails the check gets no
// file.  The walk and the open make only async-signal-safe calls and
// allocate nothing.
int openSafely(int* fd, const char* path, int mode, mode_t permissions, uint32_t options)
{
    *fd = ossSafeOpenVetted(path, mode, permissions, options, nullptr, 0);
    return *fd == -1 ? errno : 0;
}

}  // namespace

int OSSPrimitiveFileOp::open(const char* path, unsigned int flags)
{
    m_writeError = 0;
    return openSafely(&m_fd, path, openMode(flags), kCreateMode, 0);
}

int OSSPrimitiveFileOp::open(const char* path, unsigned long flags)
{
    return open(path, static_cast<unsigned int>(flags));
}

int OSSPrimitiveFileOp__open(OSSPrimitiveFileOp* object, const char* path, unsigned long flags)
{
    return object->open(path, static_cast<unsigned int>(flags));
}

int OSSPrimitiveFileOp::openNoFollow(const char* path, unsigned int flags, unsigned int mode)
{
    int systemMode = openMode(flags);
    if (flags & OSS_PRIMITIVE_OPEN_TRUNCATE) {
        systemMode |= O_TRUNC;
    }
    uint32_t options = OSS_SAFE_OWN_ONLY;
    if (flags & OSS_PRIMITIVE_OPEN_EXACT_MODE) {
        options |= OSS_SAFE_EXACT_MODE;
    }
    m_writeError = 0;
    return openSafely(&m_fd, path, systemMode, static_cast<mode_t>(mode), options);
}

void OSSPrimitiveFileOp::openConsole()
{
    m_fd = STDOUT_FILENO;
    m_writeError = 0;
}

void OSSPrimitiveFileOp::setFileHandle(int descriptor)
{
    m_fd = descriptor;
    m_writeError = 0;
}

bool OSSPrimitiveFileOp::isValid() const
{
    return m_fd != -1;
}

int OSSPrimitiveFileOp::read(unsigned int length, void* buffer, unsigned int* count)
{
    *count = 0;
    if (m_fd == -1) {
        return EBADF;
    }
    ssize_t got = ::read(m_fd, buffer, length);
    if (got < 0) {
        return errno;
    }
    *count = static_cast<unsigned int>(got);
    return 0;
}

int OSSPrimitiveFileOp::write(const void* buffer, unsigned int length)
{
    if (m_fd == -1) {
        return EBADF;
    }
    size_t left = length != 0 ? length : strlen(static_cast<const char*>(buffer));
    const char* at = static_cast<const char*>(buffer);
    while (left > 0) {
        ssize_t done = ::write(m_fd, at, left);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (m_writeError == 0) {
                m_writeError = errno;
            }
            return errno;
        }
        if (done == 0) {
            if (m_writeError == 0) {
                m_writeError = EIO;
            }
            return EIO;
        }
        at += done;
        left -= static_cast<size_t>(done);
    }
    return 0;
}

void OSSPrimitiveFileOp::fwrite(const char* format, ...)
{
    char text[kFormatArea];
    memset(text, 0, sizeof text);
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
        text[sizeof text - 1] = '\0';
    }
    if (m_fd != -1 && text[0] != '\0') {
        write(text, 0);
    }
}

void OSSPrimitiveFileOp::seekToEnd()
{
    if (m_fd != -1) {
        lseek64(m_fd, 0, SEEK_END);
    }
}

void OSSPrimitiveFileOp::seekToOffset(const offsetType& offset)
{
    if (m_fd != -1 && offset.offset != -1) {
        lseek64(m_fd, offset.offset, SEEK_SET);
    }
}

OSSPrimitiveFileOp::offsetType OSSPrimitiveFileOp::getCurrentOffset() const
{
    offsetType result = {-1};
    if (m_fd != -1) {
        result.offset = lseek64(m_fd, 0, SEEK_CUR);
    }
    return result;
}

int OSSPrimitiveFileOp::getSize(offsetType* size)
{
    size->offset = 0;
    struct stat64 st;
    if (fstat64(m_fd, &st) != 0) {
        return errno;
    }
    size->offset = st.st_size;
    return 0;
}

void OSSPrimitiveFileOp::close()
{
    if (m_fd != -1) {
        ::close(m_fd);
    }
}
