// ZurvendClusterTest.cpp - cluster requests through zurvend's pipes against the stand-in cluster manager.
//
// Every test starts the real 32-bit program, binds the stand-in vendor
// library (a 32-bit library over state files in the test's own folder) and
// speaks the cluster call format byte for byte.  What the engine sees (the
// answers), what the vendor saw (its call log and the records it was
// given) and what the cluster holds (its state file) are all compared
// exactly.
#include "ClusterSession.h"
#include "VendorEngine.h"
#include "ZurTest.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <regex>

using vendortest::area;
using vendortest::clusterLibrary;
using vendortest::ClusterSession;
using vendortest::clusterRequest;
using vendortest::clusterRequestNoHandle;
using vendortest::codeOnly;
using vendortest::errorReply;
using vendortest::Wire;

namespace {

// Result codes on the wire, written out so that the test does not depend
// on the program's headers.
constexpr uint32_t kLibNotLoaded = 0x90000045;
constexpr uint32_t kLibCannotLoad = 0x90000076;
// Answered in two places when the vendor library lacks an entry point: by the initialisation that
// met the gap, and later by a call whose entry point was left unbound.
constexpr uint32_t kLibFuncNotFound = 0x90000078;
constexpr uint32_t kNotInited = 0x90000530;
// Vendor code 4 maps here and is the one error in the mapping tests that carries no detail or
// texts.
constexpr uint32_t kInvalidParam = 0x90000531;
constexpr uint32_t kInternal = 0x9000052f;
constexpr uint32_t kNodeNotFound = 0x90000540;
constexpr uint32_t kClusterNotFound = 0x90000541;
constexpr uint32_t kObjectExists = 0x90000551;
constexpr uint32_t kObjectDoesNotExist = 0x90000552;
constexpr uint32_t kMoveFailed = 0x90000553;
// Covers bad sizes on both sides: a request whose lengths or counts break the bounds, and a vendor
// result that does. A test has to look at the vendor's call log to tell the two apart.
constexpr uint32_t kClusterError = 0x90000557;

const std::string kZeroArea = area();

// Opcodes.
enum : uint32_t {
    // The values are the wire numbers and follow from position, so a name inserted or removed here
    // shifts the ones after it: OP_ADD_GROUP is 15, OP_QUERY 38. The numbers 39 to 42 have no
    // name, which is why OP_IS_ALIVE is set to 43 by hand.
    OP_OPEN = 0, OP_CLOSE, OP_CREATE_DOMAIN, OP_DELETE_DOMAIN, OP_ONLINE_DOMAIN, OP_OFFLINE_DOMAIN,
    OP_ONLINE_NODE, OP_OFFLINE_NODE, OP_ADD_NODE, OP_DELETE_NODE, OP_GET_DOMAIN_NAME,
    OP_GET_VERSION, OP_GET_MANAGER_NAME, OP_GET_MAX_PARAMETERS, OP_SUPPORTED_TYPES,
    OP_ADD_GROUP, OP_DELETE_GROUP, OP_GET_MEMBERS, OP_GET_PARENT, OP_UPDATE_GROUP,
    OP_ONLINE_GROUP, OP_OFFLINE_GROUP, OP_MOVE_GROUP, OP_RESET_GROUP, OP_ENABLE_GROUP,
    OP_DISABLE_GROUP, OP_ADD_RESOURCE, OP_DELETE_RESOURCE, OP_ONLINE_RESOURCE,
    OP_OFFLINE_RESOURCE, OP_RESET_RESOURCE, OP_UPDATE_RESOURCE, OP_CREATE_DEPENDENCY,
    OP_DELETE_DEPENDENCY, OP_GET_STATE, OP_GET_ATTRIBUTE, OP_SET_ATTRIBUTE, OP_GET_NAMES,
    OP_QUERY, OP_IS_ALIVE = 43,
};

// Uses handle 1, which is what the first open in a fresh cluster returns, so a test whose call
// needs an open handle has to open one first.
Wire op(uint32_t opcode) { return clusterRequest(opcode, 1); }
// Starts a success answer that carries results: the caller adds them in wire order and ends with
// area() to get the full-length reply. Successes without results are compared with codeOnly(0)
// instead.
Wire ok() { return Wire().u32(0); }

struct Step {
    const char* name;
    Wire request;
    std::string answer;
};

// Sends the steps in order over one session, so each step sees the state its predecessors left. A
// wrong answer is reported under the step's name and the run goes on, which means that one early
// failure can bring later ones with it.
void runSteps(ClusterSession& s, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(s.call(step.request), step.answer);
    }
}

// Builds the reply for a missing object: detail 2, the text and the entry point's name. For
// example "node n3" gives "node n3 not found" followed by zurhaDeleteDomainNode.
std::string notFound(uint32_t code, const std::string& what, const std::string& entry) {
    return errorReply(code, 2, what + " not found", entry);
}

// ---------------------------------------------------------------------------
// A cluster's life

TEST(ZurvendCluster, LifeOfAClusterThroughEveryOperation) {
    // The test goes in three stretches over one cluster: build it, use and query it, take it down.
    // The state file is compared after the first and the last, so adding a step means checking
    // what it leaves in both.
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));

    // Refused steps are mixed with accepted ones, and the state compared below shows that they
    // changed nothing. The shape of an add-resource request depends on its type: 10 and 15 end
    // after their own fields, while the others used here go on with a group name, which may be
    // empty, and a node list.
    runSteps(s, {
        {"open a handle", clusterRequestNoHandle(OP_OPEN), ok().u64(1).area()},
        {"create a domain with two nodes", op(OP_CREATE_DOMAIN).str("dom1").list({"n1", "n2"}), codeOnly(0)},
        {"the same domain again", op(OP_CREATE_DOMAIN).str("dom1").list({}),
         errorReply(kObjectExists, 1, "domain dom1 exists already", "zurhaCreateDomain")},
        {"add a node", op(OP_ADD_NODE).str("n3"), codeOnly(0)},
        {"add it again", op(OP_ADD_NODE).str("n3"),
         errorReply(kObjectExists, 1, "node n3 exists already", "zurhaAddDomainNode")},
        {"an empty node name", op(OP_ADD_NODE).str(""), codeOnly(kInvalidParam)},
        {"delete the node", op(OP_DELETE_NODE).str("n3"), codeOnly(0)},
        {"delete it again", op(OP_DELETE_NODE).str("n3"),
         notFound(kNodeNotFound, "node n3", "zurhaDeleteDomainNode")},
        {"node n1 online", op(OP_ONLINE_NODE).str("n1"), codeOnly(0)},
        {"node n2 offline", op(OP_OFFLINE_NODE).str("n2"), codeOnly(0)},
        {"domain online", op(OP_ONLINE_DOMAIN).str("dom1"), codeOnly(0)},
        {"an unknown domain online", op(OP_ONLINE_DOMAIN).str("dom9"),
         notFound(kClusterNotFound, "domain dom9", "zurhaOnlineDomain")},
        {"domain name", op(OP_GET_DOMAIN_NAME), ok().str("dom1").area()},
        {"cluster version", op(OP_GET_VERSION).str("x"), ok().str("1.0.0").area()},
        {"manager name", op(OP_GET_MANAGER_NAME), ok().str("zurcluster").area()},
        {"max parameters", op(OP_GET_MAX_PARAMETERS), ok().u32(128).area()},
        {"group g1", op(OP_ADD_GROUP).str("g1").list({}), codeOnly(0)},
        {"group g2 with a member", op(OP_ADD_GROUP).str("g2").list({"m0"}), codeOnly(0)},
        {"g1 becomes g2's parent",
         op(OP_UPDATE_GROUP).u32(1).str("g2").u32(1).str("parent").str("g1"), codeOnly(0)},
        {"an unknown attribute", op(OP_UPDATE_GROUP).u32(1).str("g2").u32(1).str("colour").str("red"),
         errorReply(0x90000555, 6, "unknown attribute colour", "zurhaUpdateResourceGroup")},
        {"g2's parent", op(OP_GET_PARENT).str("g2"), ok().str("g1").area()},
        {"resource type 5", op(OP_ADD_RESOURCE).str("ip1").u32(5).str("10.0.0.1").str("g1").list({"n1", "n2"}),
         codeOnly(0)},
        {"resource type 7", op(OP_ADD_RESOURCE).str("mnt1").u32(7).str("/mnt/data").str("g1").list({}),
         codeOnly(0)},
        {"resource type 8",
         op(OP_ADD_RESOURCE).str("inst1").u32(8).str("zurinst").str("0").str("db1").str("a").str("b")
             .str("g2").list({"n1"}),
         codeOnly(0)},
        {"resource type 9", op(OP_ADD_RESOURCE).str("net1").u32(9).str("eth0").str("255.0.0.0").str("").list({}),
         codeOnly(0)},
        {"resource type 10",
         op(OP_ADD_RESOURCE).str("app1").u32(10).u32(2).str("k1").str("v1").str("k2").str("v2"), codeOnly(0)},
        {"resource type 13", op(OP_ADD_RESOURCE).str("svc1").u32(13).str("svc").u32(7).str("g1").list({}),
         codeOnly(0)},
        {"resource type 14",
         op(OP_ADD_RESOURCE).str("fs1").u32(14).str("/dev/sda1").str("/data").str("ext4").str("").list({}),
         codeOnly(0)},
        {"resource type 15", op(OP_ADD_RESOURCE).str("cmd1").u32(15).u32(3).str("start").str("stop"),
         codeOnly(0)},
        {"resource of another type", op(OP_ADD_RESOURCE).str("gen1").u32(6).str("g2").list({"n2"}), codeOnly(0)},
        {"a resource that exists", op(OP_ADD_RESOURCE).str("gen1").u32(6).str("").list({}),
         errorReply(kObjectExists, 1, "resource gen1 exists already", "zurhaAddResource")},
    });

    // In a group row the members stand last, in the order they were added: inst1 and gen1 joined
    // g2 after m0 because their requests named it. In a resource row the number before the fields
    // says how many there are, so inst1's 5 covers zurinst to b, and the n1 after it is a node.
    // net1 was added with an empty group and so appears in no group row. n3 was added and deleted
    // and has left no row.
    EXPECT_EQ(s.state(),
              "next\t2\n"
              "handle\t1\topen\tdom1\n"
              "domain\tdom1\t1\n"
              "node\tdom1\tn1\t1\n"
              "node\tdom1\tn2\t2\n"
              "group\tg1\t\t\t2\tenabled\tip1\tmnt1\tsvc1\n"
              "group\tg2\tg1\t\t2\tenabled\tm0\tinst1\tgen1\n"
              "resource\tip1\t5\t2\tg1\t\t1\t10.0.0.1\tn1\tn2\n"
              "resource\tmnt1\t7\t2\tg1\t\t1\t/mnt/data\n"
              "resource\tinst1\t8\t2\tg2\t\t5\tzurinst\t0\tdb1\ta\tb\tn1\n"
              "resource\tnet1\t9\t2\t\t\t2\teth0\t255.0.0.0\n"
              "resource\tapp1\t10\t2\t\t\t4\tk1\tv1\tk2\tv2\n"
              "resource\tsvc1\t13\t2\tg1\t\t2\tsvc\t7\n"
              "resource\tfs1\t14\t2\t\t\t3\t/dev/sda1\t/data\text4\n"
              "resource\tcmd1\t15\t2\t\t\t3\t3\tstart\tstop\n"
              "resource\tgen1\t6\t2\tg2\t\t0\tn2\n");

    // The answers follow from earlier steps. ip1 is the one member of g1 brought online, so the
    // member counts are 3 and 1. Dependencies are counted in pairs: a count of 2 is followed by
    // four strings. gen1 is the answer for g2 on n2 because inst1 lists n1 alone. g2 was not
    // brought online before its move, hence the refusal with detail 7.
    runSteps(s, {
        {"g1 online on n1", op(OP_ONLINE_GROUP).str("g1").str("n1"), codeOnly(0)},
        {"g1 moves to n2", op(OP_MOVE_GROUP).str("g1").str("n2"), codeOnly(0)},
        {"g2 cannot move while offline", op(OP_MOVE_GROUP).str("g2").str("n1"),
         errorReply(kMoveFailed, 7, "resource group g2 is not online", "zurhaMoveResourceGroup")},
        {"g2 disabled", op(OP_DISABLE_GROUP).str("g2"), codeOnly(0)},
        {"ip1 online on n1", op(OP_ONLINE_RESOURCE).str("ip1").str("n1"), codeOnly(0)},
        {"mnt1 offline", op(OP_OFFLINE_RESOURCE).str("mnt1").str(""), codeOnly(0)},
        {"svc1 reset", op(OP_RESET_RESOURCE).str("svc1").str(""), codeOnly(0)},
        {"update a resource", op(OP_UPDATE_RESOURCE), codeOnly(0)},
        {"ip1 depends on mnt1", op(OP_CREATE_DEPENDENCY).str("ip1").str("mnt1"), codeOnly(0)},
        {"the same dependency", op(OP_CREATE_DEPENDENCY).str("ip1").str("mnt1"),
         errorReply(kObjectExists, 1, "dependency ip1 -> mnt1 exists already", "zurhaCreateResourceDependency")},
        {"inst1 depends on ip1", op(OP_CREATE_DEPENDENCY).str("inst1").str("ip1"), codeOnly(0)},
        // Queries of names, states and attributes.
        {"state of ip1", op(OP_GET_STATE).u32(4).str("ip1").str(""), ok().u32(1).area()},
        {"state of n2", op(OP_GET_STATE).u32(2).str("n2").str(""), ok().u32(2).area()},
        {"members of g1", op(OP_GET_MEMBERS).str("g1").u32(0),
         ok().u32(3).str("ip1").u32(1).str("mnt1").u32(2).str("svc1").u32(2).area()},
        {"g1's state", op(OP_GET_ATTRIBUTE).u32(3).str("g1").u32(1).str(""), ok().u32(1).area()},
        {"g2's parent attribute", op(OP_GET_ATTRIBUTE).u32(3).str("g2").u32(2).str(""), ok().str("g1").area()},
        {"g1's member list", op(OP_GET_ATTRIBUTE).u32(3).str("g1").u32(3).str(""),
         ok().u32(3).str("ip1").str("mnt1").str("svc1").area()},
        {"g1's member counts", op(OP_GET_ATTRIBUTE).u32(3).str("g1").u32(13).str(""), ok().u32(3).u32(1).area()},
        {"a group attribute without a reply", op(OP_GET_ATTRIBUTE).u32(3).str("g1").u32(4).str(""), codeOnly(0)},
        {"dom1's nodes", op(OP_GET_ATTRIBUTE).u32(4).str("dom1").u32(0).str(""),
         ok().u32(2).str("n1").str("online").str("dom1").str("n2").str("offline").str("dom1").area()},
        {"inst1's type", op(OP_GET_ATTRIBUTE).u32(8).str("inst1").u32(4).str(""), ok().str("type 8").area()},
        {"inst1's first field", op(OP_GET_ATTRIBUTE).u32(8).str("inst1").u32(8).str(""), ok().str("zurinst").area()},
        {"inst1's group", op(OP_GET_ATTRIBUTE).u32(8).str("inst1").u32(7).str(""), ok().str("g2").area()},
        {"n1's state text", op(OP_GET_ATTRIBUTE).u32(9).str("n1").u32(4).str(""), ok().str("online").area()},
        {"n1's domain", op(OP_GET_ATTRIBUTE).u32(9).str("n1").u32(5).str(""), ok().str("dom1").area()},
        {"all dependencies", op(OP_GET_ATTRIBUTE).u32(10).str(""),
         ok().u32(2).str("ip1").str("mnt1").str("inst1").str("ip1").area()},
        {"domain names", op(OP_GET_NAMES).u32(1), ok().u32(1).str("dom1").area()},
        {"group names", op(OP_GET_NAMES).u32(3), ok().u32(2).str("g1").str("g2").area()},
        {"g2's resources on n2", op(OP_GET_NAMES).u32(6).str("g2").str("n2"), ok().u32(1).str("gen1").area()},
        {"dependency names", op(OP_GET_NAMES).u32(8),
         ok().u32(2).str("ip1").str("mnt1").str("inst1").str("ip1").area()},
        {"query 0: group of ip1", op(OP_QUERY).u32(0).str("ip1").u32(0).str(""), ok().str("g1").area()},
        {"query 1: parent and state of g2", op(OP_QUERY).u32(1).str("g2"), ok().str("g1").u32(2).area()},
        {"query 2: domain of n1", op(OP_QUERY).u32(2).str("n1"), ok().str("dom1").area()},
        {"query 4: first node of dom1", op(OP_QUERY).u32(4).str("dom1"), ok().str("n1").area()},
        {"query 5: group and state of inst1", op(OP_QUERY).u32(5).str("inst1").str("n1"),
         ok().str("g2").str("offline").area()},
        {"query 6: group of ip1", op(OP_QUERY).u32(6).str("ip1"), ok().str("g1").area()},
        {"query 7: first member of g1", op(OP_QUERY).u32(7).str("g1"), ok().str("ip1").area()},
        {"query 10: inst1 by its fields", op(OP_QUERY).u32(10).str("zurinst").str("0").str("db1"),
         ok().str("inst1").area()},
        {"query 11: inst1's fields", op(OP_QUERY).u32(11).str("inst1"),
         ok().str("zurinst").str("0").str("db1").area()},
        {"query 3 answers the code alone", op(OP_QUERY).u32(3), codeOnly(0)},
        // Delete everything.
        {"dependency gone", op(OP_DELETE_DEPENDENCY).str("ip1").str("mnt1"), codeOnly(0)},
        {"gone already", op(OP_DELETE_DEPENDENCY).str("ip1").str("mnt1"),
         notFound(kObjectDoesNotExist, "dependency ip1 -> mnt1", "zurhaDeleteResourceDependency")},
        {"the other dependency", op(OP_DELETE_DEPENDENCY).str("inst1").str("ip1"), codeOnly(0)},
    });
    // The names must match the resources added above, since one left out would show up as a row in
    // the final state.
    for (const char* name : {"ip1", "mnt1", "inst1", "net1", "app1", "svc1", "fs1", "cmd1", "gen1"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(s.call(op(OP_DELETE_RESOURCE).str(name).str("")), codeOnly(0));
    }
    // The domain-name query with no domain left expects two blanks before "not found", since the
    // empty name sits between them. A closed handle and one that was not opened, 77, give the same
    // code and detail.
    runSteps(s, {
        {"g1 offline", op(OP_OFFLINE_GROUP).str("g1").str(""), codeOnly(0)},
        {"g1 reset", op(OP_RESET_GROUP).str("g1"), codeOnly(0)},
        {"g2 enabled", op(OP_ENABLE_GROUP).str("g2"), codeOnly(0)},
        {"group g2", op(OP_DELETE_GROUP).str("g2"), codeOnly(0)},
        {"group g1", op(OP_DELETE_GROUP).str("g1"), codeOnly(0)},
        {"domain offline", op(OP_OFFLINE_DOMAIN).str("dom1"), codeOnly(0)},
        {"domain", op(OP_DELETE_DOMAIN).str("dom1"), codeOnly(0)},
        {"no domain any more", op(OP_GET_DOMAIN_NAME),
         notFound(kClusterNotFound, "domain ", "zurhaGetDomainName")},
        {"close the handle", op(OP_CLOSE), codeOnly(0)},
        {"a closed handle", op(OP_CLOSE),
         errorReply(kNotInited, 4, "domain handle 1 is not open", "zurhaCloseDomainHandle")},
        {"an unknown handle", clusterRequest(OP_GET_MANAGER_NAME, 77),
         errorReply(kNotInited, 4, "domain handle 77 is not open", "zurhaGetClusterManagerName")},
    });
    // The handle's row stays as closed with its domain name emptied, and the next number is still
    // 2: closing a handle does not free its number for reuse.
    EXPECT_EQ(s.state(), "next\t2\nhandle\t1\tclosed\t\n");
}

TEST(ZurvendCluster, TheDocumentedDeleteDomainRequestAnswersCodeZeroAndZeros) {
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    // Handles are numbered from 1 in the order of opening, so five opens are needed before the
    // request below can name handle 5.
    for (uint64_t h = 1; h <= 5; ++h)
        ASSERT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(h).area());
    ASSERT_EQ(s.call(clusterRequest(OP_CREATE_DOMAIN, 5).str("d1").list({})), codeOnly(0));
    // Written out byte by byte instead of through the Wire helpers, so that an error in the
    // helpers cannot cancel itself out between request and check.
    const unsigned char bytes[] = {0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x64, 0x31, 0x00};
    // The length is given explicitly because the bytes contain zeros; taken as a C string the
    // request would end after its first byte.
    std::string request(reinterpret_cast<const char*>(bytes), sizeof bytes);
    EXPECT_EQ(s.call(area(VENDOR_AREA_SIZE, request)), std::string(VENDOR_AREA_SIZE, '\0'));
    // The last number in the log line is the handle, which shows that 5 reached the vendor as
    // sent. The missing state row then shows that the domain really went, beyond the answer saying
    // so.
    EXPECT_EQ(s.calls().back(), "zurhaDeleteDomain\t1\t5");
    EXPECT_EQ(s.state().find("domain\td1"), std::string::npos);
}

// Two processes see one cluster: each takes the lock and rereads the state.
TEST(ZurvendCluster, TwoProcessesShareOneCluster) {
    ClusterSession first;
    vendortest::VendorEngineOptions options;
    // Points the second process at the first session's state folder; its own prefix, vend2., keeps
    // its files apart from the first one's.
    options.env.push_back("ZUR_CLUSTER_DIR=" + first.stateDir());
    vendortest::VendorEngine second({"3", first.dir().file("vend2.")}, options);
    ASSERT_TRUE(second.send(area(VENDOR_AREA_SIZE, clusterLibrary() + std::string(1, '\0'))));
    ASSERT_EQ(second.answer(), codeOnly(0));

    ASSERT_EQ(first.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
    ASSERT_TRUE(second.request("7", clusterRequestNoHandle(OP_OPEN).area()));
    // Handle 2 rather than 1 proves that this process read the number the first one had moved on
    // in the shared state.
    EXPECT_EQ(second.answer(), ok().u64(2).area());
    ASSERT_TRUE(second.request("7", clusterRequest(OP_CREATE_DOMAIN, 2).str("shared").list({}).area()));
    EXPECT_EQ(second.answer(), codeOnly(0));
    // The refusal comes from the first process for a domain that the second created, so its view
    // is not a copy kept from its own start.
    EXPECT_EQ(first.call(op(OP_CREATE_DOMAIN).str("shared").list({})),
              errorReply(kObjectExists, 1, "domain shared exists already", "zurhaCreateDomain"));
    // Request 10 ends the program, which answers with two bytes instead of a whole area and exits
    // with 0.
    ASSERT_TRUE(second.request("10"));
    EXPECT_EQ(second.answer(2), std::string("0\0", 2));
    EXPECT_EQ(second.end().exitCode, 0);
}

// ---------------------------------------------------------------------------
// The record the vendor receives

// A record as the host must build it: zeros of the operation's size, the
// domain handle at 0 and each field at its offset.
struct Placement {
    uint32_t offset;
    std::string bytes;
};

// Gives the text and its NUL without padding to 512. The rest of the field is covered by the zeros
// the expected record starts from, so leftovers behind a short string are detected.
std::string str512(const std::string& text) { return text + std::string(1, '\0'); }
std::string u32le(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

struct RecordCase {
    const char* name;
    const char* entry;
    uint32_t size;
    Wire request;
    std::vector<Placement> fields;
    // Set for the open request, which sends no handle: the first eight bytes of its record are
    // then expected as zeros and the log shows handle 0.
    bool noHandle = false;
};

TEST(ZurvendClusterRecord, EveryFieldLandsAtItsOffset) {
    // Eight different bytes, so a handle cut to 32 bits or with its halves swapped shows at once.
    // It was not opened in this cluster; the vendor's records are expected all the same.
    const uint64_t kHandle = 0x0102030405060708ull;
    auto rq = [&](uint32_t opcode) { return clusterRequest(opcode, kHandle); };
    // Strings at the offsets of two 128-slot arrays, entries 0 and 127.
    std::vector<std::string> many(128);
    // Different text in each entry, so that a shifted or repeated slot is noticed, and short
    // enough for all 128 to fit into one request.
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = "e" + std::to_string(i);
    // Describes a list as the records hold it: a count, and slots 512 bytes apart. For the nodes
    // of a new domain, entry 127 starts at 4624 + 127 * 512 = 69648 and ends at 70160, exactly
    // where the count stands, so an entry 128 would overwrite the count.
    auto arrayFields = [&](uint32_t countAt, uint32_t arrayAt, const std::vector<std::string>& items) {
        std::vector<Placement> p{{countAt, u32le(static_cast<uint32_t>(items.size()))}};
        for (size_t i = 0; i < items.size(); ++i)
            p.push_back({arrayAt + static_cast<uint32_t>(i) * 512, str512(items[i])});
        return p;
    };
    auto join = [](std::vector<Placement> a, const std::vector<Placement>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The end of an add-resource record, shared by the types that take a group and nodes: 128
    // slots from 208924 end at 274460, the count follows, then the group name from 274464 to the
    // record's size of 274976.
    const std::vector<Placement> tail = join({{274464, str512("tg")}}, arrayFields(274460, 208924, {"tn1", "tn2"}));

    // The request order is not the record order. Updating a group sends keys and values in turn,
    // yet the keys go into one array at 4628 and the values into another at 70164, which is 4628 +
    // 128 * 512, with the count behind both at 135700. Resource type 10 is laid out alike from
    // 11288 and 76824, and its pair count uses the field at 274460 that holds the node count for
    // other types. Cases named for what they do not read send a surplus and expect it to leave no
    // bytes.
    const RecordCase cases[] = {
        {"0 open", "zurhaOpenDomainHandle", 4112, clusterRequestNoHandle(OP_OPEN), {}, true},
        {"1 close", "zurhaCloseDomainHandle", 4112, rq(OP_CLOSE), {}},
        {"2 create domain, 128 nodes", "zurhaCreateDomain", 70164, rq(OP_CREATE_DOMAIN).str("d").list(many),
         join({{4112, str512("d")}}, arrayFields(70160, 4624, many))},
        {"3 delete domain", "zurhaDeleteDomain", 4624, rq(OP_DELETE_DOMAIN).str("d"), {{4112, str512("d")}}},
        {"4 online domain", "zurhaOnlineDomain", 4624, rq(OP_ONLINE_DOMAIN).str("d"), {{4112, str512("d")}}},
        {"5 offline domain", "zurhaOfflineDomain", 4624, rq(OP_OFFLINE_DOMAIN).str("d"), {{4112, str512("d")}}},
        {"6 online node", "zurhaOnlineDomainNode", 5136, rq(OP_ONLINE_NODE).str("n"), {{4112, str512("n")}}},
        {"7 offline node", "zurhaOfflineDomainNode", 5136, rq(OP_OFFLINE_NODE).str("n"), {{4112, str512("n")}}},
        {"8 add node", "zurhaAddDomainNode", 5136, rq(OP_ADD_NODE).str("n"), {{4112, str512("n")}}},
        {"9 delete node", "zurhaDeleteDomainNode", 5136, rq(OP_DELETE_NODE).str("n"), {{4112, str512("n")}}},
        {"10 domain name", "zurhaGetDomainName", 4624, rq(OP_GET_DOMAIN_NAME), {}},
        {"11 version", "zurhaGetClusterVersion", 5136, rq(OP_GET_VERSION).str("v"), {{4112, str512("v")}}},
        {"12 manager name", "zurhaGetClusterManagerName", 4624, rq(OP_GET_MANAGER_NAME), {}},
        {"13 max parameters", "zurhaGetDomainMaxParameters", 4120, rq(OP_GET_MAX_PARAMETERS), {}},
        {"15 add group", "zurhaAddResourceGroup", 70164, rq(OP_ADD_GROUP).str("g").list({"a", "b"}),
         join({{4112, str512("g")}}, arrayFields(70160, 4624, {"a", "b"}))},
        {"16 delete group", "zurhaDeleteResourceGroup", 4624, rq(OP_DELETE_GROUP).str("g"), {{4112, str512("g")}}},
        {"17 members", "zurhaGetMemberResourceGroup", 4640, rq(OP_GET_MEMBERS).str("g").u32(9),
         {{4112, str512("g")}, {4624, u32le(9)}}},
        {"18 parent", "zurhaGetParentResourceGroup", 5136, rq(OP_GET_PARENT).str("g"), {{4112, str512("g")}}},
        {"19 update group", "zurhaUpdateResourceGroup", 135704,
         rq(OP_UPDATE_GROUP).u32(5).str("g").u32(2).str("k1").str("v1").str("k2").str("v2"),
         join(join({{4112, u32le(5)}, {4116, str512("g")}}, arrayFields(135700, 4628, {"k1", "k2"})),
              {{70164, str512("v1")}, {70676, str512("v2")}})},
        {"20 online group", "zurhaOnlineResourceGroup", 5136, rq(OP_ONLINE_GROUP).str("g").str("n"),
         {{4112, str512("g")}, {4624, str512("n")}}},
        {"21 offline group", "zurhaOfflineResourceGroup", 5136, rq(OP_OFFLINE_GROUP).str("g").str("n"),
         {{4112, str512("g")}, {4624, str512("n")}}},
        {"22 move group", "zurhaMoveResourceGroup", 5136, rq(OP_MOVE_GROUP).str("g").str("n"),
         {{4112, str512("g")}, {4624, str512("n")}}},
        {"23 reset group", "zurhaResetResourceGroup", 4624, rq(OP_RESET_GROUP).str("g"), {{4112, str512("g")}}},
        {"24 enable group", "zurhaEnableResourceGroup", 4624, rq(OP_ENABLE_GROUP).str("g"), {{4112, str512("g")}}},
        {"25 disable group", "zurhaDisableResourceGroup", 4624, rq(OP_DISABLE_GROUP).str("g"), {{4112, str512("g")}}},
        {"26 add resource type 5", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(5).str("f5").str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(5)}, {6680, str512("f5")}}, tail)},
        {"26 add resource type 7", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(7).str("f7").str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(7)}, {7192, str512("f7")}}, tail)},
        {"26 add resource type 8", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(8).str("a").str("b").str("c").str("d").str("e").str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(8)}, {8728, str512("a")}, {9240, str512("b")},
               {9752, str512("c")}, {10264, str512("d")}, {10776, str512("e")}}, tail)},
        {"26 add resource type 9", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(9).str("a").str("b").str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(9)}, {7704, str512("a")}, {8216, str512("b")}}, tail)},
        {"26 add resource type 10", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(10).u32(2).str("k1").str("v1").str("k2").str("v2"),
         join(join({{4112, str512("r")}, {4624, u32le(10)}}, arrayFields(274460, 11288, {"k1", "k2"})),
              {{76824, str512("v1")}, {77336, str512("v2")}})},
        {"26 add resource type 13", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(13).str("a").u32(77).str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(13)}, {4628, str512("a")}, {5140, u32le(77)}}, tail)},
        {"26 add resource type 14", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(14).str("a").str("b").str("c").str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(14)}, {5144, str512("a")}, {5656, str512("b")},
               {6168, str512("c")}}, tail)},
        {"26 add resource type 15", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(15).u32(66).str("a").str("b"),
         {{4112, str512("r")}, {4624, u32le(15)}, {142360, u32le(66)}, {142364, str512("a")},
          {142876, str512("b")}}},
        {"26 add resource type 6: the tail right after the type", "zurhaAddResource", 274976,
         rq(OP_ADD_RESOURCE).str("r").u32(6).str("tg").list({"tn1", "tn2"}),
         join({{4112, str512("r")}, {4624, u32le(6)}}, tail)},
        {"27 delete resource", "zurhaDeleteResource", 274976, rq(OP_DELETE_RESOURCE).str("r").str("x"),
         {{4112, str512("r")}, {6680, str512("x")}}},
        {"28 online resource", "zurhaOnlineResource", 5136, rq(OP_ONLINE_RESOURCE).str("r").str("n"),
         {{4112, str512("r")}, {4624, str512("n")}}},
        {"29 offline resource", "zurhaOfflineResource", 5136, rq(OP_OFFLINE_RESOURCE).str("r").str("n"),
         {{4112, str512("r")}, {4624, str512("n")}}},
        {"30 reset resource", "zurhaResetResource", 5136, rq(OP_RESET_RESOURCE).str("r").str("n"),
         {{4112, str512("r")}, {4624, str512("n")}}},
        {"31 update resource", "zurhaUpdateResource", 4112, rq(OP_UPDATE_RESOURCE), {}},
        {"32 create dependency", "zurhaCreateResourceDependency", 5136, rq(OP_CREATE_DEPENDENCY).str("a").str("b"),
         {{4112, str512("a")}, {4624, str512("b")}}},
        {"33 delete dependency", "zurhaDeleteResourceDependency", 5136, rq(OP_DELETE_DEPENDENCY).str("a").str("b"),
         {{4112, str512("a")}, {4624, str512("b")}}},
        {"34 object state", "zurhaGetObjectState", 5144, rq(OP_GET_STATE).u32(4).str("o").str("d"),
         {{4112, u32le(4)}, {4116, str512("o")}, {4628, str512("d")}}},
        {"35 attribute, kind 3", "zurhaGetObjectAttribute", 404548,
         rq(OP_GET_ATTRIBUTE).u32(3).str("o").u32(13).str("s"),
         {{4112, u32le(3)}, {4116, str512("o")}, {4628, u32le(13)}, {4632, str512("s")}}},
        {"35 attribute, kind 4", "zurhaGetObjectAttribute", 404548,
         rq(OP_GET_ATTRIBUTE).u32(4).str("o").u32(1).str("s"),
         {{4112, u32le(4)}, {4116, str512("o")}, {4628, u32le(1)}, {4632, str512("s")}}},
        {"35 attribute, kind 8", "zurhaGetObjectAttribute", 404548,
         rq(OP_GET_ATTRIBUTE).u32(8).str("o").u32(7).str("s"),
         {{4112, u32le(8)}, {4116, str512("o")}, {4628, u32le(7)}, {4632, str512("s")}}},
        {"35 attribute, kind 9", "zurhaGetObjectAttribute", 404548,
         rq(OP_GET_ATTRIBUTE).u32(9).str("o").u32(5).str("s"),
         {{4112, u32le(9)}, {4116, str512("o")}, {4628, u32le(5)}, {4632, str512("s")}}},
        {"35 attribute, kind 10 reads no attribute", "zurhaGetObjectAttribute", 404548,
         rq(OP_GET_ATTRIBUTE).u32(10).str("o").u32(5).str("s"), {{4112, u32le(10)}, {4116, str512("o")}}},
        {"37 names, kind 6", "zurhaGetObjectNames", 5152, rq(OP_GET_NAMES).u32(6).str("a").str("b"),
         {{4112, u32le(6)}, {4116, str512("a")}, {4628, str512("b")}}},
        {"37 names, kind 3 reads no strings", "zurhaGetObjectNames", 5152, rq(OP_GET_NAMES).u32(3).str("a"),
         {{4112, u32le(3)}}},
        {"38 query, kind 0", "zurhaQueryObjectUsingAttribute", 13344,
         rq(OP_QUERY).u32(0).str("a").u32(9).str("b"),
         {{4112, u32le(0)}, {4628, str512("a")}, {5652, u32le(9)}, {5140, str512("b")}}},
        {"38 query, kind 1", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(1).str("a"),
         {{4112, u32le(1)}, {4116, str512("a")}}},
        {"38 query, kind 2", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(2).str("a"),
         {{4112, u32le(2)}, {6168, str512("a")}}},
        {"38 query, kind 4", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(4).str("a"),
         {{4112, u32le(4)}, {5656, str512("a")}}},
        {"38 query, kind 5", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(5).str("a").str("b"),
         {{4112, u32le(5)}, {8216, str512("a")}, {9752, str512("b")}}},
        {"38 query, kind 6", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(6).str("a"),
         {{4112, u32le(6)}, {6168, str512("a")}}},
        {"38 query, kind 7", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(7).str("a"),
         {{4112, u32le(7)}, {5656, str512("a")}}},
        {"38 query, kind 10", "zurhaQueryObjectUsingAttribute", 13344,
         rq(OP_QUERY).u32(10).str("a").str("b").str("c"),
         {{4112, u32le(10)}, {10776, str512("a")}, {11288, str512("b")}, {11800, str512("c")}}},
        {"38 query, kind 11", "zurhaQueryObjectUsingAttribute", 13344, rq(OP_QUERY).u32(11).str("a"),
         {{4112, u32le(11)}, {10264, str512("a")}}},
        {"38 query, kind 3 reads nothing more", "zurhaQueryObjectUsingAttribute", 13344,
         rq(OP_QUERY).u32(3).str("a"), {{4112, u32le(3)}}},
    };
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Traces from the case before would otherwise be counted in the call log and could stand
        // in for a record that was not written.
        s.clearTraces();
        // The answer is not looked at, since the made-up names and handle are no objects of this
        // cluster; what counts is the record the vendor was given.
        s.call(c.request);
        std::string expected(c.size, '\0');
        if (!c.noHandle)
            std::memcpy(expected.data(), &kHandle, sizeof kHandle);
        for (const auto& p : c.fields)
            expected.replace(p.offset, p.bytes.size(), p.bytes);
        const std::string got = s.record(c.entry);
        // Has to stop the test on a mismatch, because the loop below uses one index for both
        // strings and checks it against the length of just one.
        ASSERT_EQ(got.size(), expected.size());
        // Compared as a whole; the first difference is named.
        size_t diff = 0;
        // Finds the first unequal byte, as printing two strings of up to 404548 bytes would help
        // nobody. If they agree, diff ends equal to the size.
        while (diff < got.size() && got[diff] == expected[diff])
            ++diff;
        EXPECT_EQ(diff, got.size()) << "first difference at offset " << diff;
        ASSERT_EQ(s.calls().size(), 1u);
        // One log line for one request, with the handle in decimal: the whole 64 bits,
        // 72623859790382856, must have arrived.
        EXPECT_EQ(s.calls()[0], std::string(c.entry) + "\t1\t" + (c.noHandle ? "0" : std::to_string(kHandle)));
    }
}

// ---------------------------------------------------------------------------
// Vendor codes through the rules file

TEST(ZurvendClusterErrors, EveryVendorCodeMapsToItsCatalogueCode) {
    // Codes 1 to 21 in this table follow 0x9000052d plus the code, so 5 gives 0x90000532, but the
    // rule does not hold throughout and the table has to be spelled out: 21 and 22 share a code,
    // so do 26 and 27, and 39 and 44, and 45 goes back to 0x90000547. Code 4 is left out here
    // because its reply has another form, checked further down.
    const std::pair<uint32_t, uint32_t> map[] = {
        {1, 0x9000052e}, {2, 0x9000052f}, {3, 0x90000530}, {5, 0x90000532}, {6, 0x90000533},
        {7, 0x90000534}, {8, 0x90000535}, {9, 0x90000536}, {10, 0x90000537}, {11, 0x90000538},
        {12, 0x90000539}, {13, 0x9000053a}, {14, 0x9000053b}, {15, 0x9000053c}, {16, 0x9000053d},
        {17, 0x9000053e}, {18, 0x9000053f}, {19, 0x90000540}, {20, 0x90000541}, {21, 0x90000542},
        {22, 0x90000542}, {23, 0x90000544}, {24, 0x90000545}, {25, 0x90000546}, {26, 0x90000548},
        {27, 0x90000548}, {28, 0x9000054a}, {29, 0x9000054b}, {30, 0x9000054c}, {31, 0x9000054d},
        {32, 0x9000054e}, {33, 0x9000054f}, {34, 0x90000550}, {35, 0x90000551}, {36, 0x90000552},
        {37, 0x90000553}, {38, 0x90000554}, {39, 0x90000555}, {40, 0x90000556}, {41, 0x90000557},
        {42, 0x90000558}, {43, 0x90000559}, {44, 0x90000555}, {45, 0x90000547}, {46, kInternal},
        {99, kInternal},
    };
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    ASSERT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
    for (const auto& [vendor, ecf] : map) {
        SCOPED_TRACE("vendor code " + std::to_string(vendor));
        s.rules("zurhaGetClusterVersion rc=" + std::to_string(vendor) + " detail=" + std::to_string(vendor + 1000) +
                " text1=first" + std::to_string(vendor) + " text2=second\n");
        EXPECT_EQ(s.call(op(OP_GET_VERSION).str("v")),
                  errorReply(ecf, vendor + 1000, "first" + std::to_string(vendor), "second"));
    }
    struct Case {
        const char* name;
        std::string rule;
        std::string answer;
    };
    // A repeating alphabet instead of one letter, so that the comparison shows which part of a cut
    // text was kept and not just its length.
    const std::string t3584 = [] {
        std::string t(3584, 'a');
        for (size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<char>('a' + i % 26);
        return t;
    }();
    const std::string t514 = t3584.substr(0, 514);
    // An error reply holds code, detail, and for each text a length and bytes: with two empty
    // texts 4 + 4 + 4 + 1 + 4 + 1 = 18. The first text gets at most 3579 bytes: 3578 letters keep
    // their NUL, 3584 lose it. With both texts long the second takes its 507 and the first shrinks
    // to 3445, so that 8 + 4 + 3445 + 4 + 507 = 3968, the same end that limits the name lists in
    // the edge cases.
    const Case cases[] = {
        {"code 0 is success", "rc=0", ok().str("1.0.0").area()},
        {"code 4 is the code alone", "rc=4 detail=9 text1=x text2=y", codeOnly(kInvalidParam)},
        {"empty texts make 18 bytes", "rc=7 detail=3", Wire().u32(0x90000534).u32(3).str("").str("").area()},
        {"a first text that fills its field is cut to 3579 bytes without NUL", "rc=1 detail=1 text1=*3584",
         Wire().u32(0x9000052e).u32(1).rawStr(3579, t3584.substr(0, 3579)).str("").area()},
        {"both texts at their caps: the second goes whole, the first gives way",
         "rc=1 detail=1 text1=*3584 text2=*514",
         Wire().u32(0x9000052e).u32(1).rawStr(3445, t3584.substr(0, 3445)).rawStr(507, t514.substr(0, 507)).area()},
        {"a first text that fits exactly", "rc=1 detail=1 text1=*3578",
         Wire().u32(0x9000052e).u32(1).str(t3584.substr(0, 3578)).str("").area()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.rules("zurhaGetClusterVersion " + c.rule + "\n");
        const std::string answer = s.call(op(OP_GET_VERSION).str("v"));
        EXPECT_EQ(answer.size(), size_t(VENDOR_AREA_SIZE));
        EXPECT_EQ(answer, c.answer);
    }
    // The error replies changed nothing in the cluster.
    EXPECT_EQ(s.state(), "next\t2\nhandle\t1\topen\t\n");
}

// ---------------------------------------------------------------------------
// Edge cases and bounds: each answer, whether the vendor was called, and the
// process still serving afterwards.

struct EdgeCase {
    const char* name;
    std::function<void(ClusterSession&)> setUp;   // state or rules for the case
    Wire request;
    std::string answer;
    // Tells apart a request refused before the vendor was reached from a vendor result refused
    // afterwards, which can carry the same code.
    const char* vendorCall;   // the entry point called, or nullptr for none
};

// With its length word and NUL such a name takes 4 + 499 + 1 = 504 bytes in a reply. After code
// and count, seven end at 8 + 3528 = 3536 and eight would end at 4040, on either side of the limit
// of 3968.
std::string longName(char c) { return std::string(499, c); }

TEST(ZurvendClusterEdges, AnswersAndVendorCallsAsTheBoundsSay) {
    const std::string name511(511, 'n');
    // Each name takes 25 bytes on the wire, 3200 for all 128, so the count limit is met without
    // running out of request area. The 29-letter names further down take 34 each, 4352 in all, and
    // do run out.
    std::vector<std::string> names128(128, std::string(20, 'x'));
    // Seven full strings end at byte 3643; the eighth announces 512 bytes
    // that would end at byte 4159.
    Wire pastTheEnd = op(OP_CREATE_DOMAIN).str("dy").u32(8);
    for (int i = 0; i < 7; ++i)
        pastTheEnd.str(std::string(511, 'y'));
    // 512 is a permitted length, so the refusal has to come from the check against the end of the
    // area.
    pastTheEnd.u32(512);
    const auto nothing = [](ClusterSession&) {};
    // The returned function keeps its own copy of the text, as it runs long after the argument has
    // gone.
    const auto rule = [](const std::string& text) { return [text](ClusterSession& s) { s.rules(text); }; };
    // Builds the group big with the wanted number of members, first clearing rules and the group
    // left by an earlier case; the delete's answer is ignored because there may be none yet. A
    // request cannot list more than 128 entries, so the vendor's state is pushed beyond that in
    // steps: 129 members are 100 in the create request and 29 updates of one member each.
    const auto groupOf = [](size_t members) {
        return [members](ClusterSession& s) {
            s.rules("");
            s.call(op(OP_DELETE_GROUP).str("big"));
            std::vector<std::string> first;
            for (size_t i = 0; i < std::min<size_t>(members, 100); ++i)
                first.push_back("m" + std::to_string(i));
            s.call(op(OP_ADD_GROUP).str("big").list(first));
            for (size_t i = first.size(); i < members; ++i)
                s.call(op(OP_UPDATE_GROUP).u32(1).str("big").u32(1).str("member+").str("m" + std::to_string(i)));
        };
    };
    // Removes big so that the groups a to h are all there are; its extra name would change the
    // count. Adding a name that exists already is refused and the answer ignored, so this also
    // works after the case with seven.
    const auto manyLongGroups = [](ClusterSession& s) {
        s.rules("");
        s.call(op(OP_DELETE_GROUP).str("big"));
        for (char c = 'a'; c <= 'h'; ++c)
            s.call(op(OP_ADD_GROUP).str(longName(c)).list({}));
    };
    std::vector<std::string> namesAtoG;
    for (char c = 'a'; c <= 'g'; ++c)
        namesAtoG.push_back(longName(c));
    Wire namesReply = ok().u32(7);
    for (const auto& n : namesAtoG)
        namesReply.str(n);
    const auto sevenGroups = [&](ClusterSession& s) {
        manyLongGroups(s);
        s.call(op(OP_DELETE_GROUP).str(longName('h')));
    };

    // The cases share one cluster and run in order. The empty name list depends on it: groups here
    // have members, but no step of this test adds a resource, so there is none to name. Limits are
    // tried from both sides: 512 and 513 bytes, 128 and 129 entries, seven and eight long names.
    // An opcode that is not passed on to the vendor gives an area of zeros, while a broken bound
    // gives an error code; neither may end the process.
    const EdgeCase cases[] = {
        {"opcode 44", nothing, clusterRequest(44, 1), kZeroArea, nullptr},
        {"opcode 1000", nothing, clusterRequest(1000, 1), kZeroArea, nullptr},
        {"opcode 14 answers code 0", nothing, op(OP_SUPPORTED_TYPES), kZeroArea, nullptr},
        {"opcode 36 answers code 0", nothing, op(OP_SET_ATTRIBUTE), kZeroArea, nullptr},
        {"opcode 39", nothing, op(39), kZeroArea, nullptr},
        {"opcode 40", nothing, op(40), kZeroArea, nullptr},
        {"opcode 41", nothing, op(41), kZeroArea, nullptr},
        {"opcode 42", nothing, op(42), kZeroArea, nullptr},
        {"a domain name of 512 bytes reaches the vendor whole", nothing, op(OP_DELETE_DOMAIN).str(name511),
         notFound(kClusterNotFound, "domain " + name511, "zurhaDeleteDomain"), "zurhaDeleteDomain"},
        {"a length of 513", nothing, op(OP_DELETE_DOMAIN).rawStr(513, std::string(513, 'n')),
         codeOnly(kClusterError), nullptr},
        {"a huge length", nothing, op(OP_DELETE_DOMAIN).u32(0xffffffffu), codeOnly(kClusterError), nullptr},
        {"a node count of 129", nothing, op(OP_CREATE_DOMAIN).str("d").u32(129), codeOnly(kClusterError), nullptr},
        {"a node count of 0 calls the vendor with an empty list", nothing,
         op(OP_CREATE_DOMAIN).str("d0").list({}), codeOnly(0), "zurhaCreateDomain"},
        {"128 nodes that fit the request", nothing, op(OP_CREATE_DOMAIN).str("d128").list(names128), codeOnly(0),
         "zurhaCreateDomain"},
        {"a list that runs past the request area", nothing,
         op(OP_CREATE_DOMAIN).str("dx").list(std::vector<std::string>(128, std::string(29, 'y'))),
         codeOnly(kClusterError), nullptr},
        {"a string whose bytes would run past the area", nothing, pastTheEnd, codeOnly(kClusterError), nullptr},
        {"GetObjectAttribute kind 3 attribute 4 answers the code alone", groupOf(3),
         op(OP_GET_ATTRIBUTE).u32(3).str("big").u32(4).str(""), codeOnly(0), "zurhaGetObjectAttribute"},
        {"128 members from real state", groupOf(128), op(OP_GET_ATTRIBUTE).u32(3).str("big").u32(13).str(""),
         ok().u32(128).u32(0).area(), "zurhaGetObjectAttribute"},
        {"129 members: a vendor count above 128", groupOf(129),
         op(OP_GET_ATTRIBUTE).u32(3).str("big").u32(3).str(""), codeOnly(kClusterError),
         "zurhaGetObjectAttribute"},
        {"a dependency count above 128 from the rules", rule("zurhaGetObjectAttribute count=129"),
         op(OP_GET_ATTRIBUTE).u32(10).str(""), codeOnly(kClusterError), "zurhaGetObjectAttribute"},
        {"seven long group names fit", sevenGroups, op(OP_GET_NAMES).u32(3), namesReply.area(),
         "zurhaGetObjectNames"},
        {"eight long group names would pass byte 3968", manyLongGroups, op(OP_GET_NAMES).u32(3),
         codeOnly(kClusterError), "zurhaGetObjectNames"},
        {"an empty name list (no resources)", nothing, op(OP_GET_NAMES).u32(4), codeOnly(kClusterError), "zurhaGetObjectNames"},
        {"a null list array with a count", rule("zurhaGetObjectNames list=null"), op(OP_GET_NAMES).u32(2),
         codeOnly(kClusterError), "zurhaGetObjectNames"},
        {"a null entry", rule("zurhaGetObjectNames entry=null"), op(OP_GET_NAMES).u32(2), codeOnly(kClusterError),
         "zurhaGetObjectNames"},
        {"a list entry without a NUL in 512 bytes", rule("zurhaGetObjectNames unterminated"),
         op(OP_GET_NAMES).u32(2), codeOnly(kClusterError), "zurhaGetObjectNames"},
        {"a result field without a NUL", rule("zurhaGetClusterManagerName unterminated"),
         op(OP_GET_MANAGER_NAME), codeOnly(kClusterError), "zurhaGetClusterManagerName"},
        {"members counted but a null list",
         [groupOf](ClusterSession& s) {
             // The group must be built first, since groupOf clears the rules and would wipe out
             // the one set here.
             groupOf(2)(s);
             s.rules("zurhaGetMemberResourceGroup list=null");
         },
         op(OP_GET_MEMBERS).str("big").u32(0), codeOnly(kClusterError), "zurhaGetMemberResourceGroup"},
        {"query kind 7 answers s(6168)", groupOf(2), op(OP_QUERY).u32(7).str("big"), ok().str("m0").area(),
         "zurhaQueryObjectUsingAttribute"},
    };
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    ASSERT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
    ASSERT_EQ(s.call(op(OP_CREATE_DOMAIN).str("dom").list({"n1"})), codeOnly(0));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(s);
        // Must come after setUp, whose own requests are logged as well, and before the request
        // under test.
        s.clearTraces();
        EXPECT_EQ(s.call(c.request), c.answer);
        // Taken before the manager-name request below, which would add a line of its own.
        const auto calls = s.calls();
        if (c.vendorCall == nullptr) {
            EXPECT_TRUE(calls.empty());
        } else {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].substr(0, calls[0].find('\t')), c.vendorCall);
        }
        // One rule breaks the manager-name call itself, so rules are dropped before that call is
        // used to see whether the process still serves.
        s.rules("");
        // Still serving.
        EXPECT_EQ(s.call(op(OP_GET_MANAGER_NAME)), ok().str("zurcluster").area());
    }
}

// ---------------------------------------------------------------------------
// Binding the vendor library

TEST(ZurvendClusterBinding, InitialisationAnswersAsTheLibraryAllows) {
    struct Case {
        const char* name;
        std::string firstPath;
        uint32_t firstAnswer;
        // A 0 here stands for success, where the answer also carries handle 1 and so is more than
        // a bare code.
        uint32_t openAnswer;       // OpenDomainHandle afterwards (0: a handle)
        uint32_t createAnswer;     // CreateDomain afterwards
    };
    zurtest::TempDir dir;
    const std::string textFile = dir.file("notalibrary.so");
    zurtest::writeFile(textFile, "this is text\n");
    // Entry points are bound in a fixed order and binding stops at the first one missing. Without
    // the refresh entry create still works, though initialisation reported a failure; without
    // close, the next after open, open works and create answers that its function is not found. If
    // the library does not load at all, both calls answer not loaded instead.
    const Case cases[] = {
        {"no RefreshZURResourceState: bound up to the missing row", clusterLibrary("zurcluster_norefresh"),
         kLibFuncNotFound, 0, 0},
        {"no CloseDomainHandle: only row 0 bound", clusterLibrary("zurcluster_noclose"), kLibFuncNotFound, 0,
         kLibFuncNotFound},
        {"a text file", textFile, kLibCannotLoad, kLibNotLoaded, kLibNotLoaded},
        {"an empty path", "", kLibCannotLoad, kLibNotLoaded, kLibNotLoaded},
        {"a missing file", dir.file("missing.so"), kLibCannotLoad, kLibNotLoaded, kLibNotLoaded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case means a new program, which is needed because a library once
        // loaded cannot be replaced.
        ClusterSession s(c.firstPath);
        EXPECT_EQ(s.initAnswer(), codeOnly(c.firstAnswer));
        const std::string open = s.call(clusterRequestNoHandle(OP_OPEN));
        EXPECT_EQ(open, c.openAnswer == 0 ? ok().u64(1).area() : codeOnly(c.openAnswer));
        EXPECT_EQ(s.call(op(OP_CREATE_DOMAIN).str("d").list({})), codeOnly(c.createAnswer));
        if (c.firstAnswer == kLibCannotLoad) {
            // Nothing was loaded: a good path still binds.
            EXPECT_EQ(s.init(clusterLibrary()), codeOnly(0));
            EXPECT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
        } else {
            // A library is loaded: nothing mends the binding.
            EXPECT_EQ(s.init(clusterLibrary()), codeOnly(kLibCannotLoad));
        }
    }
}

TEST(ZurvendClusterBinding, SecondInitialisationKeepsTheFirstLibrary) {
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    EXPECT_EQ(s.init(clusterLibrary("zurcluster_noclose")), codeOnly(kLibCannotLoad));
    EXPECT_EQ(s.init(clusterLibrary()), codeOnly(kLibCannotLoad));
    EXPECT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
    // Works because the first library is still bound; the one offered second has no close entry
    // and would answer otherwise.
    EXPECT_EQ(s.call(op(OP_CLOSE)), codeOnly(0));
}

TEST(ZurvendClusterBinding, APathWithoutAnEndInTheAreaLoadsNothingAndOpcodesWithoutVendorStillAnswer) {
    zurtest::TempDir dir;
    vendortest::VendorEngine engine({"3", dir.file("vend.")});
    // Fills the whole area with the letter p, so there is no NUL to end the path.
    ASSERT_TRUE(engine.send(area(VENDOR_AREA_SIZE, "", 'p')));
    EXPECT_EQ(engine.answer(), codeOnly(kLibCannotLoad));
    ASSERT_TRUE(engine.request("7", clusterRequestNoHandle(OP_OPEN).area()));
    EXPECT_EQ(engine.answer(), codeOnly(kLibNotLoaded));
    // The opcodes that reach no vendor answer as they do with a library.
    for (uint32_t opcode : {14u, 36u, 39u, 42u, 44u}) {
        SCOPED_TRACE(opcode);
        // The request names handle 1, which was not opened here, and still gets the plain answer:
        // these opcodes are settled before library or handle matter.
        ASSERT_TRUE(engine.request("7", op(opcode).area()));
        EXPECT_EQ(engine.answer(), kZeroArea);
    }
    ASSERT_TRUE(engine.request("10"));
    EXPECT_EQ(engine.end().exitCode, 0);
}

// ---------------------------------------------------------------------------
// A crash inside the vendor

TEST(ZurvendClusterCrash, ACrashInAVendorCallWritesATrapRecordAndEndsBySigsegv) {
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    s.rules("zurhaGetDomainName crash\n");
    ASSERT_TRUE(s.engine().request("7", op(OP_GET_DOMAIN_NAME).area()));
    // No part of a reply may have been written when the process ends; the engine would take it for
    // an answer.
    EXPECT_EQ(s.engine().rest(), "");
    auto result = s.engine().end();
    // Ending by the signal itself, not by an exit code, lets the parent see the crash: the trap
    // record is written and the process still dies of SIGSEGV.
    EXPECT_EQ(result.termSignal, SIGSEGV);

    std::string trap;
    DIR* d = opendir(s.dir().path().c_str());
    ASSERT_NE(d, nullptr);
    // The file name holds the process id and a thread id; the latter is not known out here, so the
    // folder is searched by pattern instead.
    while (dirent* e = readdir(d)) {
        if (std::regex_match(e->d_name, std::regex("vend\\.[0-9]+\\.[0-9]+\\.000\\.trap\\.txt")))
            trap = s.dir().file(e->d_name);
    }
    closedir(d);
    ASSERT_FALSE(trap.empty());
    const std::string text = zurtest::readFile(trap);
    EXPECT_NE(text.find("Signal #11\n"), std::string::npos);
    EXPECT_NE(text.find("<Registers>"), std::string::npos);
    EXPECT_NE(text.find("</Registers>"), std::string::npos);
    EXPECT_NE(text.find("<StackTrace>"), std::string::npos);
    // The stack trace reaches into the vendor library.
    EXPECT_NE(text.find("zurcluster"), std::string::npos);
    // The first 18 characters are the entry point's name. The log line was written before the
    // crash, so it names the call that was under way.
    EXPECT_EQ(s.calls().back().substr(0, 18), "zurhaGetDomainName");
}

// ---------------------------------------------------------------------------
// Memory

long residentKb(pid_t pid) {
    // Reads the VmRSS line of the process's status, given in kB: the number follows the six
    // characters of "VmRSS:", and stol skips the blanks before it and stops at the unit. Without
    // such a line the result is -1, which the test rules out for the first reading.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

TEST(ZurvendClusterMemory, TheLargestRecordLeavesTheResidentSizeFlat) {
    if (zurtest::underEmulation())
        GTEST_SKIP() << "under the emulator the resident size is the emulator's, translation cache included";
    ClusterSession s;
    ASSERT_EQ(s.initAnswer(), codeOnly(0));
    ASSERT_EQ(s.call(clusterRequestNoHandle(OP_OPEN)), ok().u64(1).area());
    ASSERT_EQ(s.call(op(OP_ADD_GROUP).str("g").list({"a", "b"})), codeOnly(0));
    const Wire request = op(OP_GET_ATTRIBUTE).u32(3).str("g").u32(3).str("");
    const std::string answer = ok().u32(2).str("a").str("b").area();
    // Lets the process's heap reach its working size first, so that one-time growth is not counted
    // as a leak.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(s.call(request), answer);
    const long before = residentKb(s.engine().pid());
    for (int i = 0; i < 500; ++i)
        ASSERT_EQ(s.call(request), answer);
    // The limit of 1024 kB below leaves room for noise, yet three records of about 395 kB that
    // stayed resident would already exceed it.
    const long after = residentKb(s.engine().pid());
    ASSERT_GT(before, 0);
    // 500 records of 404548 bytes would be about 200 MB if any stayed.
    EXPECT_LT(after - before, 1024) << before << " kB before, " << after << " kB after";
}

}  // namespace
