// ossMemChild.cpp - a small program that the allocator's process tests run
// with OSSEMEMDBG set, so that the one-time set-up, the reports and the
// unfreed-block list at exit happen as in a real program.
//
//   ossMemChild leaks        allocates three blocks, frees the middle one,
//                            prints "pid tid" and the header address of each
//                            unfreed block (newest first) and exits
//   ossMemChild corrupt      allocates a keeper block and a 4,997-byte block
//                            (too large for the heap's per-thread cache, so
//                            the heap's count of bytes in use shows whether
//                            it came back), damages one slack byte of the
//                            second, frees it
//                            and prints "pid tid", the free's result and
//                            whether the heap got the block back
//   ossMemChild mode         prints the allocator's mode and flags
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include "ossMemory.h"
#include "ossProcess.h"
#include "ossString.h"

namespace {

void printIds()
{
    printf("%u %llu\n", ossProcessID(), static_cast<unsigned long long>(ossThreadIDAsInt()));
}

void* headerOf(void* p)
{
    return static_cast<char*>(p) - 16;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    if (strcmp(argv[1], "mode") == 0) {
        printf("0x%X 0x%X %u %u\n", memDebugCB.mode, memDebugCB.flags, memDebugCB.frontPadUnits,
               memDebugCB.backPadUnits);
        return 0;
    }
    if (strcmp(argv[1], "leaks") == 0) {
        void* first = nullptr;
        void* second = nullptr;
        void* third = nullptr;
        if (_ossMemAlloc(&first, 0, 10, 0, "child/first.cpp", 101) != 0 ||
            _ossMemAlloc(&second, 0, 20, 0, "child/second.cpp", 102) != 0 ||
            _ossMemAlloc(&third, 0, 30, OSS_MEM_FLAG2, "child/third.cpp", 103) != 0) {
            return 3;
        }
        if (_ossMemFree(&second, 0, 0, "child/second.cpp", 104) != 0) {
            return 4;
        }
        printIds();
        printf("%p\n%p\n", headerOf(third), headerOf(first));
        return 0;
    }
    if (strcmp(argv[1], "corrupt") == 0) {
        void* keeper = nullptr;
        void* damaged = nullptr;
        if (_ossMemAlloc(&keeper, 0, 16, 0, "child/keeper.cpp", 201) != 0) {
            return 3;
        }
        // What the report does on its first run (time zone, symbol lookup) is
        // done once before the heap is measured.
        time_t now = time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        Dl_info info;
        dladdr(reinterpret_cast<void*>(&printIds), &info);
        const size_t inUseBefore = mallinfo2().uordblks;
        if (_ossMemAlloc(&damaged, 0, 4997, 0, "child/damaged.cpp", 202) != 0) {
            return 3;
        }
        static_cast<unsigned char*>(damaged)[4998] = 0x5A;
        const EcfErrorCode rc = _ossMemFree(&damaged, 0, 0, "child/damaged.cpp", 203);
        const size_t inUseAfter = mallinfo2().uordblks;
        printIds();
        printf("free=0x%X pointer=%s released=%s\n", rc, damaged == nullptr ? "null" : "set",
               inUseAfter == inUseBefore ? "yes" : "no");
        printf("%p\n", headerOf(keeper));
        return 0;
    }
    return 2;
}
