// EcfFunctionIdTest.cpp - products, components and function names: counts,
// bounds, lookups by identifier and by name.
#include "ecf.h"
#include "EcfTestText.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

namespace {

using ecftest::sameText;

// Packs the four fields into one identifier. The literals in kNameCases show the layout: product
// from bit 27, component from bit 19, category from bit 16, function in the low 16 bits. For
// example, fid(1, 3, 2, 0x85) is 0x08000000 + 0x00180000 + 0x00020000 + 0x85 = 0x081A0085.
EcfFunctionId fid(uint32_t product, uint32_t component, uint32_t category, uint32_t function) {
    return ECF_MAKE_FUNCID(product, component, category, function);
}

TEST(EcfFunctionId, FixedCounts) {
    EXPECT_EQ(ecfGetNumProducts(), 3u);
    EXPECT_EQ(ecfGetNumFunctionCategories(), 5u);
    // The component counts include the unused slot 0, so 19 for product 1 means that components 1
    // to 18 exist. Unknown products give 0 instead of an error.
    struct {
        const char* name;
        uint32_t product;
        uint32_t components;
    } const cases[] = {
        {"no product", 0, 0},  {"ZUR Common", 1, 19},     {"ZUR Tools", 2, 4},
        {"ZUR FEP", 3, 194},   {"product 4", 4, 0},       {"product 31", 31, 0},
        {"all bits", 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecfGetNumComponents(c.product), c.components);
    }
}

TEST(EcfFunctionId, FunctionCounts) {
    // Function counts include slot 0 too: 205 means indexes 1 to 204. The row with component 0x103
    // has 3 in its low 8 bits, so an accessor that cut the argument to 8 bits would answer 205
    // instead of 0.
    struct {
        const char* name;
        uint32_t product;
        uint32_t component;
        uint32_t count;
    } const cases[] = {
        {"system calls", 1, 2, 434},
        {"services", 1, 3, 205},
        {"cluster wrapper", 1, 16, 526},
        {"component without functions", 1, 15, 0},
        {"product 0", 0, 3, 0},
        {"component 0", 1, 0, 0},
        {"product above 3", 4, 1, 0},
        {"product 1 component 19", 1, 19, 0},
        {"product 2 component 4", 2, 4, 0},
        {"product 3 component 194", 3, 194, 0},
        {"component beyond 8 bits", 1, 0x103, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecfGetNumFunctions(c.product, c.component), c.count);
    }
    // These are the last valid components, one below the rows above that expect 0. More than 1
    // means at least one slot besides slot 0.
    EXPECT_GT(ecfGetNumFunctions(1, 18), 1u) << "the last component of product 1";
    EXPECT_GT(ecfGetNumFunctions(2, 3), 1u);
    EXPECT_GT(ecfGetNumFunctions(3, 193), 1u);
}

TEST(EcfFunctionId, SlotTotals) {
    // Indexed by product number, so entry 0 is a filler the loop does not read. The other three
    // add up to the overall total: 2179 + 372 + 46933 = 49484.
    const uint32_t expected[] = {0, 2179, 372, 46933};
    uint32_t all = 0;
    uint32_t largest = 0;
    for (uint32_t p = 1; p <= 3; ++p) {
        uint32_t sum = 0;
        for (uint32_t c = 0; c < ecfGetNumComponents(p); ++c) {
            const uint32_t n = ecfGetNumFunctions(p, c);
            sum += n;
            if (n > largest) largest = n;
        }
        EXPECT_EQ(sum, expected[p]) << "product " << p;
        all += sum;
    }
    EXPECT_EQ(all, 49484u);
    EXPECT_EQ(largest, 3485u);
    // With 3485 slots the highest index is 3484, which is below 4096.
    EXPECT_LT(largest, 4096u) << "every function index fits in 12 bits";
}

// One identifier with the answers expected from the four name accessors. A nullptr field means the
// accessor must return null for that identifier.
struct NameCase {
    const char* name;
    EcfFunctionId id;
    const char* product;
    const char* shortName;
    const char* longName;
    const char* function;
};

// Neighbouring rows differ in one field to isolate its effect. 0x08180085 and 0x081F0085 change
// just the category bits and keep all four names, while 205 is the slot count of component 3, one
// past its last index 204.
const NameCase kNameCases[] = {
    {"sleep of the services", 0x081A0085u, "ZUR Common", "COMP_ZIDE", "ZIDe", "ossSleep"},
    {"category bits ignored (0)", 0x08180085u, "ZUR Common", "COMP_ZIDE", "ZIDe", "ossSleep"},
    {"category bits ignored (7)", 0x081F0085u, "ZUR Common", "COMP_ZIDE", "ZIDe", "ossSleep"},
    {"allocation", 0x081A0058u, "ZUR Common", "COMP_ZIDE", "ZIDe", "ossMemAlloc"},
    {"first service", 0x081A0001u, "ZUR Common", "COMP_ZIDE", "ZIDe", "ossAssertFailed"},
    {"file open", 0x081A0002u, "ZUR Common", "COMP_ZIDE", "ZIDe", "OSSHFile::open"},
    {"file close", 0x081A0003u, "ZUR Common", "COMP_ZIDE", "ZIDe", "OSSHFile::close"},
    {"function index 0", 0x081A0000u, "ZUR Common", "COMP_ZIDE", "ZIDe", nullptr},
    {"function index equal to the count", 0x081A0000u | 205u, "ZUR Common", "COMP_ZIDE",
     "ZIDe", nullptr},
    {"function index far beyond", 0x081AFFFFu, "ZUR Common", "COMP_ZIDE", "ZIDe", nullptr},
    {"first system call", 0x08140001u, "ZUR Common", "COMP_SYSFUNCS", "operating system",
     "access"},
    {"system call 2", 0x08140002u, "ZUR Common", "COMP_SYSFUNCS", "operating system", "chdir"},
    {"system call 3", 0x08140003u, "ZUR Common", "COMP_SYSFUNCS", "operating system", "chmod"},
    {"system call 4", 0x08140004u, "ZUR Common", "COMP_SYSFUNCS", "operating system", "chown"},
    {"malloc", 0x08140020u, "ZUR Common", "COMP_SYSFUNCS", "operating system", "malloc"},
    {"nanosleep", 0x0814002Au, "ZUR Common", "COMP_SYSFUNCS", "operating system", "nanosleep"},
    {"cluster wrapper", 0x08820000u, "ZUR Common", "COMP_DEDAV",
     "DEDAV APIs for ZUR HA Infrastructure", nullptr},
    {"component without functions", fid(1, 15, 2, 1), "ZUR Common", "COMP_SAMPLES", "samples",
     nullptr},
    {"product 1 component 18", fid(1, 18, 2, 1), "ZUR Common", "COMP_UTIL", "utilities",
     "utilGetHandle"},
    {"product 1 component 19", fid(1, 19, 2, 1), "ZUR Common", nullptr, nullptr, nullptr},
    {"product 2 component 3", fid(2, 3, 0, 1), "ZUR Tools", "COMP_DIAG", "diagnostic tools",
     "diagGetHandle"},
    {"product 2 component 4", fid(2, 4, 0, 1), "ZUR Tools", nullptr, nullptr, nullptr},
    {"product 3 component 1", fid(3, 1, 0, 1), "ZUR FEP", "BUFPL", "Buffer pool manager",
     "bufplGetHandle"},
    {"product 3 component 193", fid(3, 193, 0, 1), "ZUR FEP", "WRKFL", "Work file manager",
     "wrkflGetHandle"},
    {"product 3 component 194", fid(3, 194, 0, 1), "ZUR FEP", nullptr, nullptr, nullptr},
    {"component 0", fid(1, 0, 2, 1), "ZUR Common", nullptr, nullptr, nullptr},
    {"product 0", fid(0, 3, 2, 0x85), nullptr, nullptr, nullptr, nullptr},
    {"product 4", fid(4, 3, 2, 0x85), nullptr, nullptr, nullptr, nullptr},
    {"product 31", 0xF81A0085u, nullptr, nullptr, nullptr, nullptr},
};

// The accessors are checked separately because each fails on its own: product 1 component 19 still
// has a product name but no component names, and component 15 has both component names but no
// function name.
TEST(EcfFunctionId, NamesByIdentifier) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(sameText(ecfGetProductName(c.id), c.product));
        EXPECT_TRUE(sameText(ecfGetComponentShortName(c.id), c.shortName));
        EXPECT_TRUE(sameText(ecfGetComponentName(c.id), c.longName));
        EXPECT_TRUE(sameText(ecfGetFunctionName(c.id), c.function));
    }
}

TEST(EcfFunctionId, LastSlotOfEveryComponentIsFoundAndTheNextIsNot) {
    for (uint32_t p = 1; p <= 3; ++p) {
        // Starts at 1 because component 0 is a placeholder without names.
        for (uint32_t c = 1; c < ecfGetNumComponents(p); ++c) {
            const uint32_t n = ecfGetNumFunctions(p, c);
            SCOPED_TRACE(std::to_string(p) + "/" + std::to_string(c));
            // Must come before the boundary checks: with n at 0, the unsigned n - 1 would wrap
            // around to 0xFFFFFFFF.
            if (n == 0) {
                EXPECT_EQ(ecfGetFunctionName(fid(p, c, 2, 1)), nullptr);
                continue;
            }
            // Probes both ends of the table. For product 1 component 3, n is 205, so index 204 has
            // a name while 205 and 0 have none. Category 2 serves for all components because the
            // name lookup ignores the category.
            EXPECT_NE(ecfGetFunctionName(fid(p, c, 2, n - 1)), nullptr);
            EXPECT_EQ(ecfGetFunctionName(fid(p, c, 2, n)), nullptr);
            EXPECT_EQ(ecfGetFunctionName(fid(p, c, 2, 0)), nullptr);
        }
    }
}

// Every slot but slot 0 holds a non-empty name, and a lookup by that name
// finds the first slot holding it.
TEST(EcfFunctionId, EverySlotIsNamedAndFoundByItsName) {
    // Counts the slots that passed, so that loops which ran too few times cannot pass unnoticed.
    // The components number 18 + 3 + 193 = 214, less the one without functions, which leaves 49484
    // - 213 = 49271 slots to check.
    uint32_t checked = 0;
    for (uint32_t p = 1; p <= 3; ++p) {
        for (uint32_t c = 1; c < ecfGetNumComponents(p); ++c) {
            const uint32_t n = ecfGetNumFunctions(p, c);
            for (uint32_t f = 1; f < n; ++f) {
                const char* name = ecfGetFunctionName(fid(p, c, 0, f));
                // Has to stop the test on null, since the next check reads the first character.
                ASSERT_NE(name, nullptr) << p << "/" << c << "/" << f;
                ASSERT_NE(name[0], '\0') << p << "/" << c << "/" << f;
                const uint32_t found = ecfFindFunctionIndex(p, c, name);
                // 0 is the answer for "not found", so a hit is at least 1. It may lie below f when
                // a name occurs twice: the later slot of OSSHLibrary::load finds 0x54. The
                // comparison that follows confirms that the slot found holds the same text.
                ASSERT_GE(found, 1u) << name;
                ASSERT_LE(found, f) << name;
                ASSERT_STREQ(ecfGetFunctionName(fid(p, c, 0, found)), name);
                ++checked;
            }
        }
    }
    // All slots but slot 0 of the 213 components that have functions (every
    // component but product 1's component 15).
    EXPECT_EQ(checked, 49484u - 213u);
}

TEST(EcfFunctionId, ComponentNamesHaveTheirProductsShape) {
    for (uint32_t p = 1; p <= 3; ++p) {
        // Created anew for each product, so short names must be unique within a product but may
        // recur in another one. Uniqueness is what lets the lookup by short name return exactly c.
        std::set<std::string> shorts;
        for (uint32_t c = 1; c < ecfGetNumComponents(p); ++c) {
            SCOPED_TRACE(std::to_string(p) + "/" + std::to_string(c));
            const char* s = ecfGetComponentShortName(fid(p, c, 0, 0));
            const char* l = ecfGetComponentName(fid(p, c, 0, 0));
            // Both pointers are asserted first because building a std::string from null, or
            // reading l[0] through it, is undefined.
            ASSERT_NE(s, nullptr);
            ASSERT_NE(l, nullptr);
            EXPECT_NE(l[0], '\0');
            EXPECT_TRUE(shorts.insert(s).second) << s;
            EXPECT_EQ(ecfFindComponentIndex(p, s), c);
            const std::string text = s;
            if (p == 1) {
                // rfind with start position 0 can match at the beginning only, which makes this a
                // prefix test.
                EXPECT_EQ(text.rfind("COMP_", 0), 0u) << text;
            }
            if (p == 3) {
                EXPECT_GE(text.size(), 4u) << text;
                EXPECT_LE(text.size(), 6u) << text;
                // std::isupper is undefined for negative values other than EOF, and plain char may
                // be signed, hence the cast.
                for (char ch : text) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(ch)));
            }
        }
    }
}

// Shared by the component and the function lookups. The component lookup does not read the
// component field, so its rows hold 0 there. An expected value of 0 means "not found", which is
// unambiguous because slot 0 is not a real entry.
struct FindCase {
    const char* name;
    uint32_t product;
    uint32_t component;
    const char* text;
    uint32_t expected;
};

// Matching is on the whole text and case-sensitive. The empty string and null both have to give 0.
TEST(EcfFunctionId, FindProductIndex) {
    struct {
        const char* name;
        const char* text;
        uint32_t expected;
    } const cases[] = {
        {"first", "ZUR Common", 1},      {"second", "ZUR Tools", 2},
        {"third", "ZUR FEP", 3},         {"case differs", "zur tools", 0},
        {"trailing blank", "ZUR Tools ", 0}, {"prefix only", "ZUR", 0},
        {"empty text of slot 0", "", 0}, {"NULL", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecfFindProductIndex(c.text), c.expected);
    }
}

TEST(EcfFunctionId, FindComponentIndex) {
    // The search covers the short names of the given product alone: COMP_ZIDE is 3 in product 1
    // but 0 in product 2, and its long name ZIDe is not accepted.
    const FindCase cases[] = {
        {"services", 1, 0, "COMP_ZIDE", 3},
        {"system calls", 1, 0, "COMP_SYSFUNCS", 2},
        {"cluster wrapper", 1, 0, "COMP_DEDAV", 16},
        {"last of product 1", 1, 0, "COMP_UTIL", 18},
        {"product 3", 3, 0, "WRKFL", 193},
        {"case differs", 1, 0, "comp_zide", 0},
        {"other product's component", 2, 0, "COMP_ZIDE", 0},
        {"long name is not a short name", 1, 0, "ZIDe", 0},
        {"empty text of slot 0", 1, 0, "", 0},
        {"NULL", 1, 0, nullptr, 0},
        {"product 0", 0, 0, "COMP_ZIDE", 0},
        {"product 4", 4, 0, "COMP_ZIDE", 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecfFindComponentIndex(c.product, c.text), c.expected);
    }
}

TEST(EcfFunctionId, FindFunctionIndex) {
    // The expected indexes are the low 16 bits of the identifiers in kNameCases: malloc is
    // 0x08140020, giving 0x20 = 32, and nanosleep is 0x0814002A, giving 0x2A = 42. The near misses
    // of ossSleep, one shorter and one longer, rule out prefix matching in either direction.
    const FindCase cases[] = {
        {"sleep", 1, 3, "ossSleep", 0x85},
        {"allocation", 1, 3, "ossMemAlloc", 0x58},
        {"method name", 1, 3, "OSSHFile::open", 2},
        {"malloc", 1, 2, "malloc", 32},
        {"nanosleep", 1, 2, "nanosleep", 42},
        {"statfs", 1, 2, "statfs", 273},
        {"cluster entry point", 1, 16, "_dedavCreateDomain", 8},
        {"an overload named twice: the first slot wins", 1, 3, "OSSHLibrary::load", 0x54},
        {"case differs", 1, 3, "OSSSLEEP", 0},
        {"prefix only", 1, 3, "ossSlee", 0},
        {"longer text", 1, 3, "ossSleep2", 0},
        {"other component's name", 1, 2, "ossSleep", 0},
        {"empty text of slot 0", 1, 3, "", 0},
        {"NULL", 1, 3, nullptr, 0},
        {"product 0", 0, 3, "ossSleep", 0},
        {"product 4", 4, 3, "ossSleep", 0},
        {"component 0", 1, 0, "ossSleep", 0},
        {"component 19", 1, 19, "ossSleep", 0},
        {"component without functions", 1, 15, "smpGetHandle", 0},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ecfFindFunctionIndex(c.product, c.component, c.text), c.expected);
    }
}

// The overload named twice really holds its name in a later slot too, so the
// first-match case above is not vacuous.
TEST(EcfFunctionId, DuplicateNameLaterInTheTableIsNeverFound) {
    uint32_t slots = 0;
    // Stays 0 unless a slot other than 0x54 holds the name, so the check that it exceeds 0x54
    // fails both when there is no duplicate and when the duplicate comes earlier.
    uint32_t later = 0;
    for (uint32_t f = 1; f < ecfGetNumFunctions(1, 3); ++f) {
        if (sameText(ecfGetFunctionName(fid(1, 3, 2, f)), "OSSHLibrary::load")) {
            ++slots;
            if (f != 0x54) later = f;
        }
    }
    EXPECT_EQ(slots, 2u);
    EXPECT_GT(later, 0x54u);
    EXPECT_EQ(ecfFindFunctionIndex(1, 3, "OSSHLibrary::load"), 0x54u);
}

}  // namespace
