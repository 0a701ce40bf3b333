// Ecf32Test.cpp - the catalogue's accessors in the 32-bit build.
//
// zurvend links the 32-bit static library; its catalogue must answer exactly
// as the 64-bit one does.
#include "ecf.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Asks the catalogue's accessors for counts, error texts and function names and compares the
// answers with literals, so that a table or a bit field that came out differently at this pointer
// width shows up. The tests share no state and need no order. The assertion stops a build with
// 8-byte pointers, in which they could pass without having exercised the 32-bit library.
static_assert(sizeof(void*) == 4, "this test is built with -m32");

TEST(Ecf32, Counts) {
    EXPECT_EQ(ecfGetNumProducts(), 3u);
    EXPECT_EQ(ecfGetNumComponents(1), 19u);
    EXPECT_EQ(ecfGetNumComponents(2), 4u);
    EXPECT_EQ(ecfGetNumComponents(3), 194u);
    EXPECT_EQ(ecfGetNumFunctions(1, 2), 434u);
    EXPECT_EQ(ecfGetNumFunctions(1, 3), 205u);
    EXPECT_EQ(ecfGetNumFunctions(1, 16), 526u);
    EXPECT_EQ(ecfErrorGetNumCodes(1), 1526u);
}

TEST(Ecf32, ErrorCodes) {
    // 0x900005F7 holds row 1527, one above the last; 0xA0000001 has 2 in bits 28-30.
    struct {
        const char* name;
        EcfErrorCode code;
        const char* codeName;
        const char* description;
        EcfErrorCode value;
    } const cases[] = {
        {"success", 0u, "OK", "OK", 0u},
        {"invalid parameter", 0x9000000Cu, "ECF_INVALID_PARAMETER", "Invalid parameter",
         0x9000000Cu},
        {"bit 31 clear", 0x10000001u, "ECF_ACCESS_DENIED", "Access denied", 0x90000001u},
        {"cluster", 0x9000052Eu, "ECF_DEDAV_FAILED", "DEDAV API call error", 0x9000052Eu},
        {"beyond the last row", 0x900005F7u, nullptr, nullptr, 0u},
        {"set 2", 0xA0000001u, nullptr, nullptr, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* name = ecfErrorGetCodeName(c.code);
        const char* description = ecfErrorGetDescription(c.code);
        if (c.codeName == nullptr) {
            EXPECT_EQ(name, nullptr);
            EXPECT_EQ(description, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            ASSERT_NE(description, nullptr);
            EXPECT_STREQ(name, c.codeName);
            EXPECT_STREQ(description, c.description);
        }
        EXPECT_EQ(ecfErrorGetCodeValue(c.code), c.value);
    }
}

TEST(Ecf32, FunctionNames) {
    ASSERT_NE(ecfGetFunctionName(ECF_FID_ossSleep), nullptr);
    EXPECT_STREQ(ecfGetFunctionName(ECF_FID_ossSleep), "ossSleep");
    ASSERT_NE(ecfGetFunctionName(ECF_SYSCALL_malloc), nullptr);
    EXPECT_STREQ(ecfGetFunctionName(ECF_SYSCALL_malloc), "malloc");
    // 0x081A0000 splits into product 1, component 3, category 2 and function 0. The component name
    // needs only the first two, so it is found, while function index 0 gives NULL on the next
    // line.
    EXPECT_STREQ(ecfGetComponentShortName(0x081A0000u), "COMP_ZIDE");
    EXPECT_EQ(ecfGetFunctionName(0x081A0000u), nullptr);
    EXPECT_EQ(ecfFindComponentIndex(1, "COMP_ZIDE"), 3u);
    EXPECT_EQ(ecfFindFunctionIndex(1, 2, "nanosleep"), 42u);
    EXPECT_EQ(ecfFindProductIndex("ZUR Tools"), 2u);
}

}  // namespace
