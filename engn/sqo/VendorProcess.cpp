// VendorProcess.cpp - the pipe protocol of zurvend: index parsing and the serving loop.
//
// The conversation with the engine, as the loop below speaks it:
//   1. the engine writes the first request area (its function index came on
//      the command line);
//   2. an index from 0 to 7 is answered with the whole response area; an
//      index from 8 to 10 with the two bytes "0" and NUL, after which the
//      process ends with status 0; any other index ends it with status 0
//      without an answer;
//   3. every further request is the index as 8 bytes of text (digits, then
//      NULs), followed by the request area.
// Each area and each index text is taken with a single read: the process
// does not gather a partial area, so a short area is served as it came, with
// the rest of the area zero (both areas are zeroed before each request).
#include "VendorProcess.h"

#include "ossTime.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int32_t zurvendParseIndex(const char* text) {
    const uint32_t largest = 0xFFFFFFFFu;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t value = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint32_t digit = static_cast<uint32_t>(*p - '0');
        if (!saturated && value > (largest - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        value = largest;            // a saturated number keeps its value whatever the sign
    else if (negative)
        value = 0u - value;         // unsigned negation, as the C library does
    return static_cast<int32_t>(value);
}

namespace {

int64_t monotonicMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits until fd is readable (or its writer has gone, which the following
// read reports as end of input).  Returns false on timeout or when the wait
// itself fails.  A signal that the process answers and carries on from (the
// diagnostics request SIGURG) interrupts the wait without ending it: the wait
// goes on for what is left of its time.
bool waitReadable(int fd) {
    const int64_t limit = static_cast<int64_t>(VENDOR_REQUEST_WAIT_SECONDS) * 1000;
    const int64_t start = monotonicMilliseconds();
    for (;;) {
        int64_t remaining = limit - (monotonicMilliseconds() - start);
        if (remaining < 0)
            remaining = 0;
        pollfd p = {fd, POLLIN, 0};
        int rc = poll(&p, 1, static_cast<int>(remaining));
        if (rc > 0)
            return true;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// One read of up to size bytes.  Returns the count, 0 at end of input, or
// -1 when the read fails.
ssize_t readOnce(int fd, void* buffer, size_t size) {
    ssize_t got;
    do {
        got = read(fd, buffer, size);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Writes the whole buffer.  On a pipe an answer of at most the pipe's atomic
// size goes in one write; the loop only matters for a reply descriptor that
// takes less at a time.  Returns false when a write fails.
bool writeAll(int fd, const void* buffer, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    while (size > 0) {
        ssize_t put = write(fd, p, size);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

}  // namespace

int zurvendServe(VendorPipes pipes, VendorProcessBlock* block, int32_t firstIndex,
                 const VendorWrapper* wrappers) {
    // The index text always holds a NUL after its first 8 bytes, so it ends
    // within them whatever the engine sends.  The same buffer carries the
    // two-byte answer to a termination index.
    char indexText[VENDOR_INDEX_TEXT_SIZE + 1];

    if (readOnce(pipes.request, block->request, VENDOR_AREA_SIZE) <= 0)
        return VENDOR_EXIT_FAILED;

    int32_t index = firstIndex;
    for (;;) {
        if (index < 0 || index >= VENDOR_WRAPPER_COUNT)
            return VENDOR_EXIT_DONE;
        wrappers[index](block);
        if (index >= VENDOR_FIRST_TERM_INDEX) {
            indexText[0] = '0';
            indexText[1] = '\0';
            return writeAll(pipes.reply, indexText, 2) ? VENDOR_EXIT_DONE : VENDOR_EXIT_FAILED;
        }
        if (!writeAll(pipes.reply, block->response, VENDOR_AREA_SIZE))
            return VENDOR_EXIT_FAILED;

        if (!waitReadable(pipes.request))
            return VENDOR_EXIT_FAILED;
        std::memset(indexText, 0, sizeof indexText);
        if (readOnce(pipes.request, indexText, VENDOR_INDEX_TEXT_SIZE) <= 0)
            return VENDOR_EXIT_FAILED;
        std::memset(block->request, 0, VENDOR_AREA_SIZE);
        std::memset(block->response, 0, VENDOR_AREA_SIZE);
        index = zurvendParseIndex(indexText);

        if (!waitReadable(pipes.request))
            return VENDOR_EXIT_FAILED;
        if (readOnce(pipes.request, block->request, VENDOR_AREA_SIZE) <= 0)
            return VENDOR_EXIT_FAILED;
        ossSleep(VENDOR_REQUEST_PAUSE_MS);
    }
}
