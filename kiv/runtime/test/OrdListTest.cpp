// OrdListTest.cpp - the ordered list: order, hidden entries, dechain, names,
// the destructor, the dumps and the lock protocol with real threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ordlist.h"

namespace {

// The links live in the OrdListEntry base, so a test hands the list the item's own address and
// gets that address back. Two rules follow: an item must not move or die while it is linked, and a
// returned entry may be cast to Item with static_cast because each test puts nothing but Items on
// its lists.
struct Item : OrdListEntry {
    explicit Item(int v) : value(v) {}
    int value;
};

// Empties the list as it reads it: getHead() unlinks the entry it returns, and null ends the loop.
// The result shows the order from head to tail, hidden entries included.
std::vector<int> drainHead(OrdList& l) {
    std::vector<int> out;
    while (OrdListEntry* e = l.getHead()) out.push_back(static_cast<Item*>(e)->value);
    return out;
}

TEST(OrdList, PutAndGetCases) {
    struct Case {
        const char* name;
        std::vector<int> tail, head;  // values put at the tail, then at the head
        bool fromHead;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {"putTail then getHead is FIFO", {1, 2, 3}, {}, true, {1, 2, 3}},
        {"putTail then getTail is LIFO", {1, 2, 3}, {}, false, {3, 2, 1}},
        {"putHead goes in front", {1, 2}, {9}, true, {9, 1, 2}},
        {"empty list gives nothing", {}, {}, true, {}},
    };
    for (const Case& c : cases) {
        int rc = -1;
        OrdList l("cases", &rc);
        ASSERT_EQ(rc, 0);
        std::vector<Item> items;
        // The list holds pointers into this vector, so a reallocation in emplace_back would leave
        // it pointing at freed memory. The longest case puts three entries, well within the eight
        // reserved.
        items.reserve(8);
        for (int v : c.tail) {
            items.emplace_back(v);
            EXPECT_EQ(l.putTail(&items.back()), 0);
        }
        for (int v : c.head) {
            items.emplace_back(v);
            EXPECT_EQ(l.putHead(&items.back()), 0);
        }
        EXPECT_EQ(l.count(), static_cast<int>(items.size())) << c.name;
        std::vector<int> got;
        while (OrdListEntry* e = c.fromHead ? l.getHead() : l.getTail()) {
            // The anchor has to be cleared by the get itself, because a later dechain of the same
            // entry must see it as unlinked.
            EXPECT_EQ(e->oleAnchor, nullptr);
            got.push_back(static_cast<Item*>(e)->value);
        }
        EXPECT_EQ(got, c.expect) << c.name;
        EXPECT_EQ(l.count(), 0);
        EXPECT_EQ(l.head(), nullptr);
        EXPECT_EQ(l.tail(), nullptr);
    }
}

TEST(OrdList, HiddenEntriesAreSkippedByBrowseButTakenByGet) {
    OrdList l("hidden");
    Item a(1), b(2), c(3);
    l.putTail(&a);
    l.putTail(&b);
    l.putTail(&c);
    b.hidden = 1;
    EXPECT_EQ(l.browseHead(), &a);
    // The prev direction runs from head to tail here: from a it passes the hidden b and reaches c,
    // and browseNext leads from c back over b to a.
    EXPECT_EQ(browsePrev(&a), &c);
    EXPECT_EQ(browseNext(&c), &a);
    EXPECT_EQ(l.browseTail(), &c);
    a.hidden = c.hidden = 1;
    EXPECT_EQ(l.browseHead(), nullptr);
    EXPECT_EQ(l.browseTail(), nullptr);
    // The count includes hidden entries, so a null from browseHead() does not mean that the list
    // is empty.
    EXPECT_EQ(l.count(), 3);
    EXPECT_EQ(drainHead(l), (std::vector<int>{1, 2, 3}));
}

TEST(OrdList, DeChainCases) {
    OrdList l("dechain");
    Item lone(1);
    // Neither an unlinked entry nor null is an error, so a caller may dechain without checking
    // first.
    EXPECT_EQ(ordListDeChain(&lone), 0) << "an unlinked entry";
    EXPECT_EQ(ordListDeChain(nullptr), 0);
    l.putTail(&lone);
    EXPECT_EQ(ordListDeChain(&lone), 0);
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(l.tail(), nullptr);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(lone.oleAnchor, nullptr);
    Item a(1), b(2), c(3);
    l.putTail(&a);
    l.putTail(&b);
    l.putTail(&c);
    // Only the entry is passed, not the list. While an entry is linked its oleAnchor is the
    // address of its list, as the dump test shows.
    EXPECT_EQ(ordListDeChain(&b), 0) << "the middle entry";
    EXPECT_EQ(drainHead(l), (std::vector<int>{1, 3}));
}

TEST(OrdList, NamesAndDestructor) {
    int rc = -1;
    auto* l = new OrdList("ABCDEFGHIJKLMNOPQRST", &rc);  // 20 characters
    EXPECT_EQ(rc, 0);
    // Of the 20 characters given, 15 are kept, A to O.
    EXPECT_STREQ(l->name(), "ABCDEFGHIJKLMNO");
    OrdList dflt;
    EXPECT_STREQ(dflt.name(), "KivList");
    auto* a = new Item(1);
    auto* b = new Item(2);
    l->putTail(a);
    l->putTail(b);
    // The explicit call ends the list but keeps its storage, which ::operator delete releases
    // further down. A plain delete there would run the destructor a second time.
    l->~OrdList();
    // The entries are unlinked, not freed, and the name shows the list is gone.
    EXPECT_EQ(a->oleAnchor, nullptr);
    EXPECT_EQ(b->oleAnchor, nullptr);
    EXPECT_EQ(a->value, 1);
    EXPECT_EQ(std::string(l->name()).substr(0, 3), "DEL");
    ::operator delete(static_cast<void*>(l));
    delete a;
    delete b;
}

TEST(OrdList, DumpTexts) {
    OrdList l("dumped");
    Item a(1);
    l.putTail(&a);
    testing::internal::CaptureStdout();
    l.print();
    ordListEntryPrint(&a);
    std::string out = testing::internal::GetCapturedStdout();
    // Pointers print as 16 upper-case hex digits with leading zeros. With a single entry, olHead
    // and olTail are both the address of a, and its olePrev and oleNext are null, printed as 16
    // zeros.
    char expect[1024];
    auto hex = [](const void* p) {
        char b[32];
        std::snprintf(b, sizeof b, "%016lX", reinterpret_cast<unsigned long>(p));
        return std::string(b);
    };
    std::snprintf(expect, sizeof expect,
                  "OrdList:print entered for list dumped\n list Addr=%s\n qName=dumped\n olTail=%s\n"
                  " olHead=%s\nOrdList:print exit for list dumped\n"
                  "OrdList:print entered for list entry \n list Entry Addr=%s\n olePrev=%s\n"
                  " oleNext=%s\n oleAnchor=%s\n oleName=dumped\n",
                  hex(&l).c_str(), hex(&a).c_str(), hex(&a).c_str(), hex(&a).c_str(),
                  hex(nullptr).c_str(), hex(nullptr).c_str(), hex(&l).c_str());
    EXPECT_EQ(out, expect);
    // a is declared after l and so dies first; unlinking it here keeps the list's destructor from
    // touching a dead entry.
    ordListDeChain(&a);
}

TEST(OrdList, DelListFreesEveryEntry) {
    OrdList l("freed");
    // The items come from new and the test keeps no pointer to them: delList() takes over their
    // release, whereas the destructor only unlinks.
    for (int k = 0; k < 5; ++k) l.putTail(new Item(k));
    l.delList();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.head(), nullptr);
    EXPECT_EQ(l.tail(), nullptr);
}

TEST(OrdList, ProducersAndConsumersLoseAndDuplicateNothing) {
    OrdList l("mt");
    constexpr int kProducers = 4, kPerProducer = 2000;
    std::vector<Item> items;
    items.reserve(kProducers * kPerProducer);
    for (int k = 0; k < kProducers * kPerProducer; ++k) items.emplace_back(k);
    std::vector<std::atomic<int>> seen(items.size());
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    // p is captured by value because the loop goes on changing it while the threads run. Each
    // producer puts its own block of 2000 items, so p = 3 puts the values 6000 to 7999.
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int k = 0; k < kPerProducer; ++k) l.putTail(&items[static_cast<size_t>(p * kPerProducer + k)]);
        });
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&] {
            // The consumers stop on the total taken, not on an empty list, since the list can be
            // empty for a moment while producers are still putting.
            while (taken.load() < static_cast<int>(items.size())) {
                if (OrdListEntry* e = l.getHead()) {
                    seen[static_cast<size_t>(static_cast<Item*>(e)->value)]++;
                    taken++;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    for (auto& t : threads) t.join();
    // Each value is also its index in seen, so 0 here means a lost entry and 2 an entry handed out
    // twice.
    for (auto& s : seen) EXPECT_EQ(s.load(), 1);
    EXPECT_EQ(l.count(), 0);
}

}  // namespace
