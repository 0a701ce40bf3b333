// ossLibraryTest.cpp - OSSHLibrary on the fixture libraries, and the ELF
// bitness check on real and crafted files.
//
// Log records are captured with the log callback, so each case sees exactly
// what the services would write to a facility.
#include "ossLibrary.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZurTest.h"
#include "ecfCodes.h"
#include "ecfFunctionIds.h"
#include "ossLogCapture.h"
#include "ossParam.h"

namespace {

using osstest::CapturedRecord;
using osstest::LogCapture;
using zurtest::TempDir;

// The tests rely on this library having zideFixtureA, which returns 1, and zideFixtureC, which
// returns 3, and on a lookup of zideFixtureB failing.
std::string fixture()
{
    return zurtest::buildPath("common/zide/Linux/test/data/libzideLibFixture.so");
}

// This library holds zideVersioned twice: ZIDE_1.0 returns 1, and ZIDE_2.0, the default, returns
// 2.
std::string versionedFixture()
{
    return zurtest::buildPath("common/zide/Linux/test/data/libzideLibVersioned.so");
}

// --- load and unload -----------------------------------------------------

TEST(OssLibrary, LoadTwiceUnloadTwice)
{
    LogCapture log;
    OSSHLibrary library;
    EXPECT_FALSE(library.isLoaded());
    ASSERT_EQ(library.load(fixture().c_str(), 0u), 0u);
    EXPECT_TRUE(library.isLoaded());
    EXPECT_TRUE(log.records().empty());

    // A loaded handle refuses another load instead of replacing its library, so a caller has to
    // unload first.
    EXPECT_EQ(library.load(versionedFixture().c_str(), 0u), ECF_LIB_ALREADY_LOADED);
    EXPECT_TRUE(library.isLoaded());
    std::vector<CapturedRecord> records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].funcId, ECF_FID_OSSHLibrary_load);
    EXPECT_EQ(records[0].code, ECF_LIB_ALREADY_LOADED);
    EXPECT_EQ(records[0].probe, 20u);
    EXPECT_EQ(records[0].level, 5u);
    // The handle kept the first library.
    OSSLibFunction a = nullptr;
    EXPECT_EQ(library.getFuncAddress("zideFixtureA", &a), 0u);

    // Clearing here means the later checks count only what the quiet load and the two unloads
    // write.
    log.clear();
    // The quiet flag drops the log record but leaves the return code the same.
    EXPECT_EQ(library.load(versionedFixture().c_str(), OSS_LIB_QUIET), ECF_LIB_ALREADY_LOADED);
    EXPECT_TRUE(log.records().empty()) << "quiet";

    EXPECT_EQ(library.unload(), 0u);
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.unload(), ECF_LIB_NOT_LOADED);
    records = log.records();
    // One record for two unloads: the successful one writes nothing, and the second is logged
    // because the handle is already empty.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].funcId, ECF_FID_OSSHLibrary_unload);
    EXPECT_EQ(records[0].probe, 10u);
    EXPECT_EQ(records[0].level, 5u);
}

TEST(OssLibrary, LoadFormsOpenTheSameWay)
{
    // Three handles hold the same library open at once. Each keeps its own loaded state, so each
    // needs its own unload and none of them disturbs the others.
    OSSHLibrary a, b, c;
    EXPECT_EQ(a.load(fixture().c_str(), 8u), 0u) << "lazy binding";
    EXPECT_EQ(b.load(fixture().c_str(), 1ul), 0u) << "global symbols, unsigned long form";
    EXPECT_EQ(OSSHLibrary__load(&c, fixture().c_str(), 4ul), 0u) << "bit 2 selects nothing";
    EXPECT_EQ(a.unload(), 0u);
    EXPECT_EQ(b.unload(), 0u);
    EXPECT_EQ(c.unload(), 0u);
}

TEST(OssLibrary, MissingLibraryIsLoggedUnlessQuiet)
{
    struct Case {
        const char* name;
        unsigned int flags;
        // Number of log records the failed load must write. The return code is the same in both
        // rows.
        size_t records;
    };
    const Case cases[] = {
        {"logged", 0, 2},
        {"quiet", OSS_LIB_QUIET, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        OSSHLibrary library;
        const std::string missing = "/nonexistent/libzideMissing.so";
        EXPECT_EQ(library.load(missing.c_str(), c.flags), ECF_LIB_CANNOT_LOAD);
        EXPECT_FALSE(library.isLoaded());
        const std::vector<CapturedRecord> records = log.records();
        // An assert rather than an expect, because the checks below index into the records.
        ASSERT_EQ(records.size(), c.records);
        if (c.records == 2) {
            EXPECT_EQ(records[0].code, ECF_LIB_CANNOT_LOAD);
            EXPECT_EQ(records[0].probe, 80u);
            EXPECT_EQ(records[0].level, 3u);
            // The first record carries a 4-byte hex item and then the path that was asked for.
            ASSERT_EQ(records[0].items.size(), 2u);
            EXPECT_EQ(records[0].items[0].type, OSS_LOG_ITEM_HEX);
            EXPECT_EQ(records[0].items[0].length, 4u);
            EXPECT_EQ(records[0].items[1].bytes, missing);
            EXPECT_EQ(records[0].items[1].length, missing.size()) << "a text item's length has no terminator";
            EXPECT_EQ(records[1].probe, 90u);
            EXPECT_EQ(records[1].level, 3u);
            ASSERT_EQ(records[1].items.size(), 1u);
            // The loader's wording can differ between systems, so only the library name is looked
            // for in its message.
            EXPECT_NE(records[1].items[0].bytes.find("libzideMissing.so"), std::string::npos)
                << "the loader's text";
            EXPECT_EQ(records[1].items[0].length, records[1].items[0].bytes.size());
        }
    }
}

// --- lookups -------------------------------------------------------------

TEST(OssLibrary, LookupByName)
{
    OSSHLibrary library;
    ASSERT_EQ(library.load(fixture().c_str(), 0u), 0u);
    OSSLibFunction function = nullptr;
    EXPECT_EQ(library.getFuncAddress("zideFixtureC", &function), 0u);
    ASSERT_NE(function, nullptr);
    // Calling the function shows that the address belongs to the right symbol, which a non-null
    // check alone would not.
    EXPECT_EQ(function(), 3);

    LogCapture log;
    // A marker address that is only compared and never called. A failed lookup by name must leave
    // the caller's pointer as it was.
    OSSLibFunction untouched = reinterpret_cast<OSSLibFunction>(0x1234);
    EXPECT_EQ(library.getFuncAddress("zideFixtureB", &untouched), ECF_LIB_FUNC_NOT_FOUND);
    EXPECT_EQ(untouched, reinterpret_cast<OSSLibFunction>(0x1234)) << "pointer unchanged";
    const std::vector<CapturedRecord> records = log.records();
    // A failed lookup writes two records: one with code 0 and a text naming the symbol, then one
    // with the error code.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].funcId, ECF_FID_OSSHLibrary_getFuncAddress);
    EXPECT_EQ(records[0].code, 0u);
    EXPECT_EQ(records[0].probe, 60u);
    EXPECT_EQ(records[0].level, 3u);
    ASSERT_EQ(records[0].items.size(), 1u);
    EXPECT_NE(records[0].items[0].bytes.find("zideFixtureB"), std::string::npos);
    EXPECT_EQ(records[1].code, ECF_LIB_FUNC_NOT_FOUND);
    EXPECT_EQ(records[1].probe, 70u);
    EXPECT_EQ(records[1].level, 5u);
    EXPECT_EQ(library.unload(), 0u);
}

TEST(OssLibrary, LookupByRecordWithVersions)
{
    OSSHLibrary library;
    ASSERT_EQ(library.load(versionedFixture().c_str(), 0u), 0u);
    struct Case {
        const char* name;
        // A version that is not found is no error. Asking for ZIDE_9.9 returns 0 and the default
        // function, which answers 2, so the return code does not tell the caller that another
        // version was used.
        const char* version;
        uint32_t flags;
        EcfErrorCode rc;
        int answer;  // what the found function returns (0: none found)
    };
    const Case cases[] = {
        {"the older version by name", "ZIDE_1.0", 0, 0, 1},
        {"the default version", "ZIDE_2.0", 0, 0, 2},
        {"no version: the default", nullptr, 0, 0, 2},
        {"an unknown version falls back to the default", "ZIDE_9.9", 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OSSLibGetFuncAddressParam param = {OSS_PARAM_VERSION, "zideVersioned", c.version, c.flags};
        OSSLibGetFuncAddressInfo info = {OSS_PARAM_VERSION, nullptr};
        EXPECT_EQ(library.getFuncAddress(&param, &info), c.rc);
        // Must stop the test on null, because the next line calls through the pointer.
        ASSERT_NE(info.functionAddress, nullptr);
        EXPECT_EQ(info.functionAddress(), c.answer);
    }
    LogCapture log;
    OSSLibGetFuncAddressParam quiet = {OSS_PARAM_VERSION, "zideAbsent", nullptr,
                                       OSS_LIB_LOOKUP_QUIET};
    // Starts as a non-null marker to show that a failed lookup by record sets the address to null,
    // unlike the lookup by name, which leaves the pointer alone.
    OSSLibGetFuncAddressInfo info = {OSS_PARAM_VERSION, reinterpret_cast<OSSLibFunction>(0x99)};
    EXPECT_EQ(library.getFuncAddress(&quiet, &info), ECF_LIB_FUNC_NOT_FOUND);
    EXPECT_EQ(info.functionAddress, nullptr);
    EXPECT_TRUE(log.records().empty()) << "quiet lookup";
    EXPECT_EQ(library.unload(), 0u);

    // With no library loaded the info record is not written at all, so the marker must survive.
    OSSLibGetFuncAddressInfo untouched = {OSS_PARAM_VERSION, reinterpret_cast<OSSLibFunction>(0x99)};
    EXPECT_EQ(library.getFuncAddress(&quiet, &untouched), ECF_LIB_NOT_LOADED);
    EXPECT_EQ(untouched.functionAddress, reinterpret_cast<OSSLibFunction>(0x99));
}

TEST(OssLibrary, BatchLookup)
{
    const char* const names[] = {"zideFixtureA", "zideFixtureB", "zideFixtureC"};
    // The results come back in the order of the names, so out[1] belongs to zideFixtureB.
    OSSLibGetFunctionAddressesParam param = {OSS_PARAM_VERSION, 3, names};
    // A marker that differs from null, so that an entry set to null for a missing name can be told
    // from one that was never written.
    const OSSLibFunction unset = reinterpret_cast<OSSLibFunction>(0x77);

    {
        SCOPED_TRACE("one name missing: partial result and a null entry");
        OSSHLibrary library;
        ASSERT_EQ(library.load(fixture().c_str(), 0u), 0u);
        LogCapture log;
        OSSLibFunction out[3] = {unset, unset, unset};
        // One missing name does not stop the batch: the entry after it is still filled in, and the
        // return code says that the result is incomplete.
        EXPECT_EQ(library.getFunctionAddresses(&param, out), ECF_PARTIAL_INFO);
        ASSERT_NE(out[0], nullptr);
        EXPECT_EQ(out[0](), 1);
        EXPECT_EQ(out[1], nullptr);
        ASSERT_NE(out[2], nullptr);
        EXPECT_EQ(out[2](), 3);
        // Filtered by function id, so that records written by other functions during the batch do
        // not affect the count.
        const std::vector<CapturedRecord> mine =
            log.recordsOf(ECF_FID_OSSHLibrary_getFunctionAddresses);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].code, ECF_LIB_FUNC_NOT_FOUND);
        EXPECT_EQ(mine[0].probe, 40u);
        ASSERT_EQ(mine[0].items.size(), 1u);
        EXPECT_EQ(mine[0].items[0].bytes, "zideFixtureB");
        EXPECT_EQ(mine[0].items[0].length, 12u);

        // A null name list is accepted when the count is 0.
        OSSLibGetFunctionAddressesParam none = {OSS_PARAM_VERSION, 0, nullptr};
        EXPECT_EQ(library.getFunctionAddresses(&none, out), 0u) << "count 0";
        EXPECT_EQ(library.unload(), 0u);
    }
    {
        SCOPED_TRACE("unloaded handle: nothing written");
        OSSHLibrary library;
        LogCapture log;
        OSSLibFunction out[3] = {unset, unset, unset};
        // The loaded state is checked before any entry is written, so this failure leaves the
        // whole array alone, while a missing name gives null.
        EXPECT_EQ(library.getFunctionAddresses(&param, out), ECF_LIB_NOT_LOADED);
        for (OSSLibFunction f : out) {
            EXPECT_EQ(f, unset);
        }
        const std::vector<CapturedRecord> mine =
            log.recordsOf(ECF_FID_OSSHLibrary_getFunctionAddresses);
        ASSERT_EQ(mine.size(), 1u);
        EXPECT_EQ(mine[0].probe, 50u);
    }
    {
        SCOPED_TRACE("record checks");
        OSSHLibrary library;
        LogCapture log;
        OSSLibFunction out[3];
        // This handle was never loaded, yet the errors are about the record, so the record is
        // checked before the loaded state.
        EXPECT_EQ(library.getFunctionAddresses(nullptr, out), ECF_INVALID_PARAMETER);
        OSSLibGetFunctionAddressesParam old = {20040701u, 3, names};
        EXPECT_EQ(library.getFunctionAddresses(&old, out), ECF_INVALID_VERSION);
        const std::vector<CapturedRecord> records = log.records();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].probe, 1111u);
        EXPECT_EQ(records[1].probe, 1112u);
    }
}

// --- ELF bitness ---------------------------------------------------------

TEST(OssLibrary, BitnessTable)
{
    TempDir dir;
    // The length is given explicitly because the header contains zero bytes, which would end a
    // string built from a literal.
    std::string ident32(16, '\0');
    ident32[0] = 0x7F;
    ident32[1] = 'E';
    ident32[2] = 'L';
    ident32[3] = 'F';
    ident32[4] = 1;  // 32-bit class
    ident32[5] = 1;  // little-endian
    ident32[6] = 1;  // version 1
    // Each variant changes a single byte of the good header, so its result can come only from that
    // byte.
    std::string oddClass = ident32;
    oddClass[4] = 3;
    std::string bigEndian = ident32;
    bigEndian[5] = 2;
    // 16 identification bytes plus 48 zeros make 64 bytes. The next two files stop after the 16
    // bytes, which is enough to judge class and byte order.
    zurtest::writeFile(dir.file("elf32"), ident32 + std::string(48, '\0'));
    zurtest::writeFile(dir.file("oddclass"), oddClass);
    zurtest::writeFile(dir.file("bigendian"), bigEndian);
    zurtest::writeFile(dir.file("text"), "This is a text file, not an object.\n");
    zurtest::writeFile(dir.file("empty"), "");
    // The first 10 bytes are correct, so only the length can cause the end-of-file result.
    zurtest::writeFile(dir.file("short"), ident32.substr(0, 10));

    struct Case {
        const char* name;
        std::string path;
        EcfErrorCode rc;
        // The value 7 marks rows where the call fails and must not write its output. A real answer
        // is 0 or 1, so the two cannot be confused.
        uint32_t is64;
    };
    const Case cases[] = {
        {"64-bit fixture library", fixture(), 0, 1},
        {"crafted 32-bit header", dir.file("elf32"), 0, 0},
        {"unknown class", dir.file("oddclass"), ECF_UNEXPECTED_CONTENTS_IN_BINARY, 7},
        {"big-endian", dir.file("bigendian"), ECF_NOT_RECOGNIZED_BINARY_TYPE, 7},
        {"text file", dir.file("text"), ECF_NOT_RECOGNIZED_BINARY_TYPE, 7},
        {"empty file", dir.file("empty"), ECF_FILE_EOF, 7},
        {"file shorter than 16 bytes", dir.file("short"), ECF_FILE_EOF, 7},
        {"missing file", dir.file("absent"), ECF_FILE_DOESNT_EXIST, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t is64 = 7;  // written only on success
        EXPECT_EQ(ossQueryUnixSharedObjectBitNess(c.path.c_str(), &is64), c.rc);
        EXPECT_EQ(is64, c.is64);
    }
}

}  // namespace
