// ossStackWalkTest.cpp - the frame-pointer walk, symbol names and code bytes.
// Built 64-bit and 32-bit; the program exports its symbols so that the
// dynamic loader can name its functions.
#include "ossStackWalk.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <string>
#include <vector>

// --- a chain of exactly five frames --------------------------------------
// The functions run on a stack of their own whose first frame pointer is 0,
// so the chain ends after them: f1 (its return address leads back into the
// context switch), f2, f3, f4 and the walker's own frame.
void* g_collected[16];
ucontext_t g_mainContext;
ucontext_t g_chainContext;

extern "C" __attribute__((noinline)) void zideChainF4()
{
    ossWalkStackCollect(0, g_collected, 16);
    __asm__ volatile("" ::: "memory");
}
extern "C" __attribute__((noinline)) void zideChainF3()
{
    zideChainF4();
    __asm__ volatile("" ::: "memory");
}
extern "C" __attribute__((noinline)) void zideChainF2()
{
    zideChainF3();
    __asm__ volatile("" ::: "memory");
}
extern "C" __attribute__((noinline)) void zideChainF1()
{
    zideChainF2();
    __asm__ volatile("" ::: "memory");
}

// Walks twice from one place: once from the first frame, once skipping it.
extern "C" __attribute__((noinline)) void zideWalkTwice(void** all, void** skipped)
{
    ossWalkStackCollectEx(0, all, 4);
    ossWalkStackCollectEx(1, skipped, 4);
    __asm__ volatile("" ::: "memory");
}

extern "C" __attribute__((noinline)) void* zideFrameOfCaller()
{
    void* fp = ossGetCurrentFramePointer(12345);
    __asm__ volatile("" ::: "memory");  // no tail call: this frame must exist
    return fp;
}

// Returns the return address saved in zideFrameOfCaller's frame, which leads
// back into this function.
extern "C" __attribute__((noinline)) void* zideFrameProbe()
{
    void* fp = zideFrameOfCaller();
    void* words[2] = {nullptr, nullptr};
    ossSafeMemoryRead(fp, words, sizeof words);
    __asm__ volatile("" ::: "memory");
    return words[1];
}

extern "C" __attribute__((noinline)) int zideSymbolTarget(int x)
{
    return x * 3 + 1;
}

namespace {

std::string nameOf(void* address)
{
    char text[257];
    ossSymbolNameForAddress(address, text, sizeof text, nullptr);
    return text;
}

TEST(OssStackWalk, ChainOfFiveFramesFillsFiveEntries)
{
    std::vector<char> stack(256 * 1024);
    memset(g_collected, 0xAB, sizeof g_collected);
    ASSERT_EQ(getcontext(&g_chainContext), 0);
    g_chainContext.uc_stack.ss_sp = stack.data();
    g_chainContext.uc_stack.ss_size = stack.size();
    g_chainContext.uc_link = &g_mainContext;
    makecontext(&g_chainContext, zideChainF1, 0);
    // The first frame of the new stack saves a frame pointer of 0.
#if defined(ZUR_BUILD_32)
    g_chainContext.uc_mcontext.gregs[REG_EBP] = 0;
#else
    g_chainContext.uc_mcontext.gregs[REG_RBP] = 0;
#endif
    ASSERT_EQ(swapcontext(&g_mainContext, &g_chainContext), 0);

    const char* const expected[] = {"zideChainF4", "zideChainF3", "zideChainF2", "zideChainF1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(nameOf(g_collected[i]), expected[i]) << "entry " << i;
    }
    EXPECT_NE(g_collected[4], nullptr) << "the return out of the first function";
    for (int i = 5; i < 16; ++i) {
        EXPECT_EQ(g_collected[i], nullptr) << "entry " << i;
    }
}

TEST(OssStackWalk, SkipDropsTheFirstAddresses)
{
    void* all[4];
    void* skipped[4];
    zideWalkTwice(all, skipped);
    EXPECT_EQ(nameOf(all[0]), "zideWalkTwice") << "skip 0 starts in the walker's caller";
    EXPECT_EQ(skipped[0], all[1]);
    EXPECT_EQ(skipped[1], all[2]);
    EXPECT_EQ(skipped[2], all[3]);
}

TEST(OssStackWalk, CurrentFramePointerIsTheCallersFrame)
{
    EXPECT_EQ(nameOf(zideFrameProbe()), "zideFrameProbe");
}

// --- symbol names --------------------------------------------------------

TEST(OssStackWalk, SymbolNameTable)
{
    char* inTarget = reinterpret_cast<char*>(&zideSymbolTarget) + 3;
    struct Case {
        const char* name;
        const void* address;
        uint32_t size;
        const char* text;
        uintptr_t offset;
    };
    const Case cases[] = {
        {"address 0", nullptr, 64, "?unknown", 0},
        {"address 0 cut to the area", nullptr, 4, "?un", 0},
        {"a function's start", reinterpret_cast<void*>(&zideSymbolTarget), 64, "zideSymbolTarget",
         0},
        {"inside a function", inTarget, 64, "zideSymbolTarget", 3},
        {"name cut to the area", inTarget, 5, "zide", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char text[64];
        memset(text, '#', sizeof text);
        uintptr_t offset = 999;
        EXPECT_EQ(ossSymbolNameForAddress(c.address, text, c.size, &offset), text);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(offset, c.offset);
    }
    // An address no object holds is shown as hexadecimal.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* anonymous = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(anonymous, MAP_FAILED);
    char text[64];
    uintptr_t offset = 999;
    ossSymbolNameForAddress(anonymous, text, sizeof text, &offset);
    char expected[64];
    snprintf(expected, sizeof expected, "0x%0*llX", static_cast<int>(2 * sizeof(void*)),
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(anonymous)));
    EXPECT_STREQ(text, expected);
    EXPECT_EQ(offset, 0u);
    // A size of 0 stores no text.
    text[0] = 'z';
    ossSymbolNameForAddress(nullptr, text, 0, nullptr);
    EXPECT_EQ(text[0], 'z');
    munmap(anonymous, page);
}

TEST(OssStackWalk, MachineCodeBytesInMemoryOrder)
{
    const unsigned char bytes[4] = {0x55, 0x89, 0xE5, 0x83};
    uint32_t word;
    memcpy(&word, bytes, sizeof word);
    char text[16];
    EXPECT_STREQ(ossMCode(word, text), "5589E583");
}

TEST(OssStackWalk, SafeReadOfUnmappedMemoryFails)
{
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* area = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(area, MAP_FAILED);
    mprotect(area + page, page, PROT_NONE);
    strcpy(area, "readable");
    char buffer[16] = {};
    EXPECT_TRUE(ossSafeMemoryRead(area, buffer, 9));
    EXPECT_STREQ(buffer, "readable");
    EXPECT_FALSE(ossSafeMemoryRead(area + page, buffer, 4));
    EXPECT_FALSE(ossSafeMemoryRead(area + page - 2, buffer, 4)) << "a range that runs off the end";
    munmap(area, 2 * page);
}

}  // namespace
