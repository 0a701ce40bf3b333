// gtmMaskTest.cpp - the hierarchical trace mask: setting, deleting, the
// membership test of the record path, the scan-point hash and flattening.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "gtraceTypes.h"

namespace {

// Drives a GTM_TRC_MASK through its setters and queries, and reads its counters and entries
// directly to check the bookkeeping behind them. Tests start on a mask the fixture has cleared,
// change it with gtmSetMask and gtmDelMask, then ask the gtmIs queries. The fifth argument of both
// changes says what the fourth is: with 0 a trace type, with 1 a probe number kept in a hash
// entry. gtmIsElemInMask takes one packed identifier: 0x081A0058 is product 1 (from bit 27),
// component 3 (bits 19 to 26) and function 88 (low 16 bits).
const uint32_t ALL = GTM_ALL;

// A cleared mask with guard bytes after it.
struct MaskBox {
    GTM_TRC_MASK mask;
    unsigned char guard[64];
};

class GtmMask : public ::testing::Test {
protected:
    void SetUp() override
    {
        box_ = std::make_unique<MaskBox>();
        // gtmClearMask is given bytes of 0xEE rather than zeros, so a field it left alone would
        // keep a wrong value. The same fill sets the guard that TearDown compares.
        memset(box_.get(), 0xEE, sizeof(MaskBox));
        m().gtmClearMask();
    }
    void TearDown() override
    {
        // A write that runs up to 64 bytes past the mask changes a guard byte and fails the test
        // that made it.
        for (unsigned char b : box_->guard) {
            ASSERT_EQ(b, 0xEE);
        }
    }
    GTM_TRC_MASK& m() { return box_->mask; }

    std::vector<uint32_t> freeChain()
    {
        std::vector<uint32_t> chain;
        // Index 0 ends the chain, so entry 0 cannot be a free one. The size limit stops the walk
        // if a damaged chain loops; the result is then longer than GTM_NUM_HASH_ENTRIES.
        for (uint32_t i = m().firstFree; i != 0 && chain.size() <= GTM_NUM_HASH_ENTRIES;
             i = m().entries[i].next) {
            chain.push_back(i);
        }
        return chain;
    }
    size_t scanAll()
    {
        // An id of 0 starts the scan; the following calls pass back the id of the previous point
        // and so go on from it.
        uint32_t id = 0;
        uint64_t data = 0;
        uint16_t probe = 0;
        size_t n = 0;
        while (m().gtmScanPointsHash(&id, &data, &probe)) {
            ++n;
        }
        return n;
    }

    std::unique_ptr<MaskBox> box_;
};

TEST_F(GtmMask, ClearedMaskAnswersFalseAndHolds1999Entries)
{
    EXPECT_FALSE(m().gtmIsElemInMask(0x081A0058, 4, 0));
    EXPECT_FALSE(m().gtmIsCompInMask(1, 3));
    EXPECT_FALSE(m().gtmIsProdMaskFull());
    EXPECT_EQ(scanAll(), 0u);
    EXPECT_EQ(freeChain().size(), 1999u);
    EXPECT_EQ(GTM_TRC_POINT_HASH::gtmHashGetSize(), 2000u);
    // i / 4000 stays 0 here, so these are probe 0 of functions 1 to 1999, each a new entry. They
    // use up the free chain, and the next scan point is refused with 0 and leaves inUse as it was.
    for (uint32_t i = 0; i < 1999; ++i) {
        ASSERT_EQ(m().gtmSetMask(1, 3, i % 4000 + 1, i / 4000, 1, 0), 1u) << i;
    }
    EXPECT_EQ(m().gtmSetMask(1, 3, 4000, 1, 1, 0), 0u);
    EXPECT_EQ(uint64_t{m().inUse}, 1999u);
    EXPECT_EQ(scanAll(), 1999u);
}

TEST_F(GtmMask, TypeBitsAndScanPoints)
{
    m().gtmSetMask(1, 3, 88, 4, 0, 0);
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0058, 4, 0));
    // Type 4 is on for the whole function, so probe 999 passes without an entry. Type 2 is off and
    // passes only for a probe with its own scan point, as 7 gets below.
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0058, 4, 999));
    EXPECT_FALSE(m().gtmIsElemInMask(0x081A0058, 2, 7));
    m().gtmSetMask(1, 3, 88, 7, 1, 0);
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0058, 2, 7));
    EXPECT_FALSE(m().gtmIsElemInMask(0x081A0058, 2, 8));
    // The category bits of the identifier do not matter for the entry.
    EXPECT_TRUE(m().gtmIsElemInMask(0x08180058, 2, 7));
    EXPECT_FALSE(m().gtmIsElemInMask(0x081A0059, 4, 0));
}

TEST_F(GtmMask, ExclusionOfOneProbe)
{
    m().gtmSetMask(1, 3, 88, 4, 0, 0);
    m().gtmDelMask(1, 3, 88, 7, 1);
    EXPECT_EQ(uint64_t{m().exclusions}, 1u);
    EXPECT_FALSE(m().gtmIsElemInMask(0x081A0058, 4, 7));
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0058, 4, 8));
    // Deleting the same probe again removes the exclusion.
    m().gtmDelMask(1, 3, 88, 7, 1);
    EXPECT_EQ(uint64_t{m().exclusions}, 0u);
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0058, 4, 7));
}

struct ProductCase {
    const char* name;
    uint32_t product, c1, c2;
};
// GoogleTest finds this through the namespace of its argument, so it has to stay beside
// ProductCase; without it a failing case would be printed as raw bytes.
void PrintTo(const ProductCase& c, std::ostream* os)
{
    *os << c.name;
}
class GtmMaskProducts : public GtmMask, public ::testing::WithParamInterface<ProductCase> {};

TEST_P(GtmMaskProducts, LastComponentTakesTheProductBit)
{
    const ProductCase& c = GetParam();
    m().gtmSetMask(c.product, c.c1, 5, 4, 0, 0);
    m().gtmSetMask(c.product, c.c2, 6, 4, 0, 0);
    // Deleting ALL types of its only function empties component c1, but the product bit has to
    // stay while c2 still has a function.
    m().gtmDelMask(c.product, c.c1, 5, ALL, 0);
    EXPECT_FALSE(m().gtmIsCompInMask(c.product, c.c1));
    EXPECT_TRUE(m().gtmIsCompInMask(c.product, c.c2));
    EXPECT_TRUE(m().products & (1u << c.product));
    m().gtmDelMask(c.product, c.c2, 6, ALL, 0);
    EXPECT_FALSE(m().gtmIsCompInMask(c.product, c.c2));
    EXPECT_FALSE(m().products & (1u << c.product));
}
INSTANTIATE_TEST_SUITE_P(
    Table, GtmMaskProducts,
    ::testing::Values(ProductCase{"product2", 2, 1, 3}, ProductCase{"product3High", 3, 170, 223}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return std::string(info.param.name); });

TEST_F(GtmMask, RemovingTwoEntriesOfOneBucket)
{
    m().gtmSetMask(1, 3, 88, 4, 0, 0);
    m().gtmSetMask(1, 3, 88, 7, 1, 0);       // scan point
    m().gtmDelMask(1, 3, 88, 9, 1);          // exclusion (type 4 is on)
    // Function 1,112 lies 1,024 above 88. Removing the two entries of 88 must leave this one
    // linked in the bucket they shared.
    m().gtmSetMask(1, 3, 88 + 1024, 2, 1, 0);  // same bucket, other function
    m().gtmSetMask(1, 4, 10, 3, 1, 0);       // another bucket
    EXPECT_EQ(uint64_t{m().inUse}, 4u);
    EXPECT_EQ(uint64_t{m().exclusions}, 1u);
    const size_t freeBefore = freeChain().size();
    m().gtmDelMask(1, 3, 88, ALL, 0);        // removes both entries of function 88
    EXPECT_EQ(uint64_t{m().inUse}, 2u);
    EXPECT_EQ(uint64_t{m().exclusions}, 0u);
    EXPECT_EQ(freeChain().size(), freeBefore + 2);
    EXPECT_TRUE(m().gtmIsElemInMask(0x081A0000u | (88 + 1024), 2, 2));
    EXPECT_TRUE(m().gtmIsElemInMask(0x0820000Au, 3, 3));
    std::set<uint32_t> chain;
    // Each freed entry must return with funcId 0 and only once: an index found twice could be
    // handed to two scan points.
    for (uint32_t i : freeChain()) {
        EXPECT_EQ(uint64_t{m().entries[i].funcId}, 0u);
        EXPECT_TRUE(chain.insert(i).second);
    }
}

TEST_F(GtmMask, SettersIgnoreOutOfRangeComponentsAndFunctions)
{
    // The component and function limits are tried both with a type and with a scan point. That
    // inUse stays 0 shows the refused scan points took no hash entry.
    m().gtmSetMask(3, 224, 1, 4, 0, 0);      // g = 289
    m().gtmSetMask(3, 300, 1, 4, 1, 0);
    m().gtmSetMask(1, 3, 4096, 4, 0, 0);
    m().gtmSetMask(1, 3, 5000, 4, 1, 0);
    m().gtmSetMask(4, 1, 1, 4, 0, 0);        // product 4 has no components
    EXPECT_FALSE(m().gtmIsCompInMask(3, 224));
    EXPECT_FALSE(m().gtmIsFuncInMask(1, 3, 4096));
    EXPECT_FALSE(m().gtmIsCompInMask(4, 1));
    EXPECT_EQ(uint64_t{m().inUse}, 0u);
    // Queries outside the mask answer false.
    EXPECT_FALSE(m().gtmIsElemInMask(0x1FFFFFFFu, 4, 0));   // product 3, component 255
    EXPECT_FALSE(m().gtmIsElemInMask(0x081AFFFFu, 4, 0));   // function 65,535
    EXPECT_FALSE(m().gtmIsElemInMask(0xF81A0001u, 4, 0));   // product 31
    EXPECT_FALSE(m().gtmIsTypeInMask(1, 3, 16));
}

TEST_F(GtmMask, AllLevels)
{
    // ALL covers everything below its level, so the zeros after it are not matched: function 257
    // of component 20 passes.
    m().gtmSetMask(ALL, 0, 0, 4, 0, 0);
    EXPECT_TRUE(m().gtmIsProdMaskFull());
    EXPECT_TRUE(m().gtmIsElemInMask(0x18A00101u, 4, 0));  // product 3, component 20
    EXPECT_FALSE(m().gtmIsElemInMask(0x18A00101u, 3, 0));
    m().gtmDelMask(ALL, 0, 0, ALL, 0);
    EXPECT_FALSE(m().gtmIsElemInMask(0x18A00101u, 4, 0));
    m().gtmSetMask(2, ALL, 0, ALL, 0, 0);
    EXPECT_TRUE(m().gtmIsCompMaskFull(2));
    EXPECT_TRUE(m().gtmIsFuncMaskFull(2, 1));
    EXPECT_TRUE(m().gtmIsTypeMaskFull(2, 1));
    m().gtmSetMask(1, 3, ALL, 11, 0, 0);
    EXPECT_TRUE(m().gtmIsProbeTypesInMask(1, 3));
    EXPECT_FALSE(m().gtmIsProbeTypesInMask(1, 4));
}

TEST_F(GtmMask, ReplicateFlattensIntoASuperset)
{
    m().gtmSetMask(1, 3, 88, 4, 0, 0);
    m().gtmSetMask(1, 3, 89, 7, 1, 0);
    GTMask flat;
    memset(&flat, 0, sizeof(flat));
    flat.types[1] = 0x80;  // ORed into, never cleared
    m().gtmReplicateMask(&flat);
    EXPECT_EQ(flat.products[0], 1u << 1);
    EXPECT_EQ(flat.components[0], 1u << 3);
    // Functions 88 and 89 share byte 11 as bits 0 and 1, which gives 3. Function 89 has its bit
    // although only one of its probes was set.
    EXPECT_EQ(flat.functions[88 / 8], (1u << (88 % 8)) | (1u << (89 % 8)));
    const uint32_t types = flat.types[0] | (flat.types[1] << 8);
    EXPECT_EQ(types, 0xA838u | 0x7C0u | 0x10u | 0x8000u);
    EXPECT_EQ(flat.category, 0xFF);
}

TEST_F(GtmMask, ScanStartsAgainWhenTheCallerStartsAgain)
{
    m().gtmSetMask(1, 3, 88, 7, 1, 0x1234);
    m().gtmSetMask(1, 3, 90, 8, 1, 0);
    uint32_t id = 0;
    uint64_t data = 0;
    uint16_t probe = 0;
    ASSERT_TRUE(m().gtmScanPointsHash(&id, &data, &probe));
    EXPECT_EQ(id, 0x08180058u);
    EXPECT_EQ(data, 0x1234u);
    EXPECT_EQ(probe, 7);
    // The scan above stopped after one of two points. scanAll begins with id 0 and still counts
    // both, so the old position is dropped.
    EXPECT_EQ(scanAll(), 2u);
    EXPECT_EQ(scanAll(), 2u);
    // id still holds 0x08180058 from the first call, yet the answer is the end that scanAll
    // reached: the position is kept in the mask, not in the caller's id.
    EXPECT_FALSE(m().gtmScanPointsHash(&id, &data, &probe));  // id not 0: the end stays
}

}  // namespace
