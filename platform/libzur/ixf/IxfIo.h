// IxfIo.h - the loop that moves a whole buffer through read or write calls
// that may move less (internal to the codec: the reader and the writer
// share it).
#ifndef ZUR_PLATFORM_LIBZUR_IXF_IXFIO_H
#define ZUR_PLATFORM_LIBZUR_IXF_IXFIO_H

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace zurixf::io {

// Moves size bytes by calls of step(done, left), each of which moves some of
// the bytes from done on and returns how many (or -1 with errno set), as
// read, write and pread do.  An interrupted call is made again; a call that
// moves nothing counts as an I/O error (errno EIO).  Returns true once all
// size bytes are moved, false with errno set otherwise.
template <typename Step>
bool transferAll(size_t size, Step&& step) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = step(done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace zurixf::io

#endif
