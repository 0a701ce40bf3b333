// ossStackWalkLinux.cpp - frame-pointer stack walk and symbol lookup on Linux.
//
// Stack words are read through ossSafeMemoryRead, which asks the kernel to
// copy them (process_vm_readv on the own process, or a pipe when that call
// is not allowed), so a read of unmapped memory fails with EFAULT instead of
// raising SIGSEGV inside a signal handler that is already reporting one.
#include "ossStackWalk.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ossString.h"

namespace {

constexpr uintptr_t kLowestValidAddress = 4096;
constexpr uintptr_t kLargestFrameStep = 0x100000;  // 1 MiB

bool readThroughPipe(const void* address, void* buffer, size_t length)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    bool ok = true;
    size_t done = 0;
    while (ok && done < length) {
        // A pipe holds at least one page; move the data through in pieces.
        size_t piece = length - done < 4096 ? length - done : 4096;
        ssize_t w = write(fds[1], static_cast<const char*>(address) + done, piece);
        if (w <= 0) {
            ok = false;
            break;
        }
        ssize_t r = read(fds[0], static_cast<char*>(buffer) + done, static_cast<size_t>(w));
        if (r != w) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(w);
    }
    close(fds[0]);
    close(fds[1]);
    return ok;
}

// One step of the frame chain: reads the saved frame pointer and the return
// address of frame fp.
bool readFrame(uintptr_t fp, uintptr_t* savedFp, uintptr_t* returnAddress)
{
    uintptr_t words[2];
    if (!ossSafeMemoryRead(reinterpret_cast<const void*>(fp), words, sizeof words)) {
        return false;
    }
    *savedFp = words[0];
    *returnAddress = words[1];
    return true;
}

// The walk itself, inlined into both public walkers so that the frame it
// starts from is the walker's own.
__attribute__((always_inline)) inline void walk(uintptr_t fp, uint32_t skip, void** addresses,
                                                uint32_t count)
{
    memset(addresses, 0, count * sizeof(void*));
    uintptr_t prev = fp;
    uint64_t produced = 0;
    uint32_t filled = 0;
    // A frame pointer of 4,095 or below yields only zeros, which the array
    // already holds.
    while (filled < count && fp >= kLowestValidAddress) {
        if (fp < prev || fp - prev > kLargestFrameStep) {
            break;
        }
        uintptr_t savedFp = 0;
        uintptr_t returnAddress = 0;
        if (!readFrame(fp, &savedFp, &returnAddress) || returnAddress < kLowestValidAddress) {
            break;
        }
        if (produced++ >= skip) {
            addresses[filled++] = reinterpret_cast<void*>(returnAddress);
        }
        prev = fp;
        fp = savedFp;
    }
}

void copyCut(char* text, uint32_t size, const char* source)
{
    if (size == 0) {
        return;
    }
    size_t n = strlen(source);
    if (n > size - 1) {
        n = size - 1;
    }
    memcpy(text, source, n);
    text[n] = '\0';
}

}  // namespace

bool ossSafeMemoryRead(const void* address, void* buffer, size_t length)
{
    if (length == 0) {
        return true;
    }
    struct iovec local = {buffer, length};
    struct iovec remote = {const_cast<void*>(address), length};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(length)) {
        return true;
    }
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) {
        return readThroughPipe(address, buffer, length);
    }
    return false;
}

__attribute__((noinline)) void* ossGetCurrentFramePointer(uint32_t)
{
    // Our own frame holds the caller's frame pointer as its first word.
    void* const* ownFrame = static_cast<void* const*>(__builtin_frame_address(0));
    return *ownFrame;
}

__attribute__((noinline)) void ossWalkStackCollect(uint32_t skip, void** addresses, uint32_t count)
{
    walk(reinterpret_cast<uintptr_t>(ossGetCurrentFramePointer(0)), skip, addresses, count);
}

__attribute__((noinline)) void ossWalkStackCollectEx(uint32_t skip, void** addresses,
                                                     uint32_t count)
{
    walk(reinterpret_cast<uintptr_t>(ossGetCurrentFramePointer(0)), skip, addresses, count);
}

char* ossSymbolNameForAddress(const void* address, char* text, uint32_t size, uintptr_t* offset)
{
    uintptr_t off = 0;
    if (address == nullptr) {
        copyCut(text, size, "?unknown");
    } else {
        Dl_info info;
        memset(&info, 0, sizeof info);
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
            copyCut(text, size, info.dli_sname);
            if (info.dli_saddr != nullptr) {
                off = a - reinterpret_cast<uintptr_t>(info.dli_saddr);
            }
        } else if (info.dli_fname != nullptr) {
            copyCut(text, size, info.dli_fname);
            off = a - reinterpret_cast<uintptr_t>(info.dli_fbase);
        } else if (size != 0) {
            ossSnprintf(text, size, "0x%0*llX", static_cast<int>(2 * sizeof(void*)),
                        static_cast<unsigned long long>(a));
        }
    }
    if (offset != nullptr) {
        *offset = off;
    }
    return text;
}

char* ossMCode(uint32_t word, char* text)
{
    unsigned char bytes[4];
    memcpy(bytes, &word, sizeof bytes);
    snprintf(text, 16, "%02X%02X%02X%02X", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}
