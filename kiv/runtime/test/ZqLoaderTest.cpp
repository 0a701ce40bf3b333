// ZqLoaderTest.cpp - the message-queue client loader run through zqdriver,
// with the dynamic loader finding the stand-in client libraries (both
// variants, or a build lacking ZQINQ) or none.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ZurTest.h"

namespace {

// Both sides of one run: what the driver printed and which calls reached the library. Comparing
// them tells a call refused by the loader from one that got through.
struct DriverRun {
    zurtest::ProcessResult result;
    std::string log;  // the stand-in's call records
};

// Runs the driver as a process of its own for each case, so that the environment is in place
// before it starts and no loaded library carries over from one run to the next.
class ZqLoader : public testing::Test {
protected:
    // folder: "full", "lack" or "" (no stand-in library on the path).
    DriverRun run(const std::string& scenario, const std::string& folder, const char* client,
            const std::string& rules = "") {
        zurtest::ProcessOptions o;
        const std::string lib = zurtest::buildPath("kiv/runtime/test/zqstub/" + folder);
        // With no folder the search path is the test's temporary directory, which holds only call
        // logs and rules, so neither client library is found there.
        o.env["LD_LIBRARY_PATH"] = folder.empty() ? dir_.path() : lib;
        if (client) o.env["KIVUSEZQCLIENT"] = std::string(client);
        else o.env["KIVUSEZQCLIENT"] = std::nullopt;
        // A new log name for each run ("calls.1", "calls.2") keeps a second run in the same test
        // from seeing the calls of the first.
        const std::string log = dir_.file("calls." + std::to_string(++runs_));
        o.env["ZQSTUB_LOG"] = log;
        if (!rules.empty()) {
            zurtest::writeFile(dir_.file("rules"), rules);
            o.env["ZQSTUB_RULES"] = dir_.file("rules");
        } else {
            o.env["ZQSTUB_RULES"] = std::nullopt;
        }
        DriverRun r;
        r.result = zurtest::runProcess({zurtest::buildPath("kiv/runtime/test/zqdriver"), scenario}, o);
        // A log that was never created reads as empty text, so a run without library calls needs
        // no special case in the tests.
        r.log = zurtest::fileExists(log) ? zurtest::readFile(log) : "";
        return r;
    }
    // Keeps the lines that begin with start, in their order; the empty default keeps them all. It
    // is a plain prefix test: "ZQCONN" would also pick up lines of ZQCONNX.
    static std::vector<std::string> lines(const std::string& text, const std::string& start = "") {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    zurtest::TempDir dir_;
    int runs_ = 0;
};

TEST_F(ZqLoader, TheVariableChoosesTheLibrary) {
    struct Case {
        const char* value;
        const char* library;
        const char* variant;
    };
    // The three spellings of "true" choose one library; another value or an unset variable chooses
    // the other.
    const Case cases[] = {{"true", "libzqic_r.so", "zqic"}, {"True", "libzqic_r.so", "zqic"},
                          {"TRUE", "libzqic_r.so", "zqic"}, {"yes", "libzqm_r.so", "zqm"},
                          {nullptr, "libzqm_r.so", "zqm"}};
    for (const Case& c : cases) {
        DriverRun r = run("open2", "full", c.value);
        const std::string value = c.value ? c.value : "";
        EXPECT_EQ(r.result.exitCode, 0);
        EXPECT_EQ(lines(r.result.out, "ZQOPEN"), (std::vector<std::string>{"ZQOPEN cc=0 rc=0", "ZQOPEN cc=0 rc=0"}));
        std::vector<std::string> msgs = lines(r.result.out, "MSG");
        // Two opens but one message: the library is loaded by the first call and reused by the
        // second.
        ASSERT_EQ(msgs.size(), 1u) << r.result.out;
        EXPECT_NE(msgs[0].find("MSG 585 "), std::string::npos);
        EXPECT_NE(msgs[0].find(std::string("|") + c.library + "|" + value), std::string::npos) << msgs[0];
        std::vector<std::string> calls = lines(r.log);
        ASSERT_EQ(calls.size(), 2u);
        // The number after the name counts the calls. The blank behind it is part of the match, so
        // that 1 cannot match 10.
        EXPECT_EQ(calls[0].rfind(std::string(c.variant) + " ZQOPEN 1 ", 0), 0u) << calls[0];
        EXPECT_EQ(calls[1].rfind(std::string(c.variant) + " ZQOPEN 2 ", 0), 0u) << calls[1];
    }
}

TEST_F(ZqLoader, AbsentLibraryFailsEachCallAndIsTriedAgain) {
    DriverRun r = run("open2", "", "yes");
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_EQ(lines(r.result.out, "ZQOPEN"),
              (std::vector<std::string>{"ZQOPEN cc=2 rc=2195", "ZQOPEN cc=2 rc=2195"}));
    std::vector<std::string> msgs = lines(r.result.out, "MSG");
    // Two messages for each open: 584 for the failed load, then 575 for the failed call. The
    // second pair shows that the load was tried again, unlike a successful load, which is reported
    // once.
    ASSERT_EQ(msgs.size(), 4u) << r.result.out;
    for (int k : {0, 2}) {
        EXPECT_EQ(msgs[k].rfind("MSG 584 ", 0), 0u) << msgs[k];
        // Only the "0x" of the hexadecimal value is compared, not its digits.
        EXPECT_NE(msgs[k].find("|libzqm_r.so|0x"), std::string::npos) << msgs[k];
        EXPECT_NE(msgs[k].find("|yes"), std::string::npos) << msgs[k];
    }
    for (int k : {1, 3}) {
        EXPECT_EQ(msgs[k].rfind("MSG 575 ", 0), 0u) << msgs[k];
        EXPECT_NE(msgs[k].find("|2195|ZQOPEN"), std::string::npos) << msgs[k];
    }
    // The close shows the text in the object-name position.
    r = run("close", "", nullptr);
    msgs = lines(r.result.out, "MSG 575");
    ASSERT_EQ(msgs.size(), 1u) << r.result.out;
    EXPECT_NE(msgs[0].find("|2195|ZQCLOSE|ZQ library/dll is not found (or) ZQ function address is NULL"),
              std::string::npos)
        << msgs[0];
}

TEST_F(ZqLoader, LibraryLackingAnEntryPoint) {
    DriverRun r = run("init", "lack", nullptr);
    EXPECT_EQ(r.result.exitCode, 0);
    // ZQInit gives 0 both times even with an entry point missing; the failure shows in the calls
    // that follow, as 2195.
    EXPECT_EQ(lines(r.result.out, "ZQInit"), (std::vector<std::string>{"ZQInit=0", "ZQInit=0"}));
    EXPECT_EQ(lines(r.result.out, "ZQINQ"), (std::vector<std::string>{"ZQINQ cc=2 rc=2195"}));
    std::vector<std::string> m586 = lines(r.result.out, "MSG 586");
    // The number of 586 messages is left open, but the first is indexed below, so there must be at
    // least one.
    ASSERT_FALSE(m586.empty()) << r.result.out;
    EXPECT_NE(m586[0].find("|ZQINQ|0x"), std::string::npos) << m586[0];
    // The entry points resolved before the missing one stay set, yet no call
    // goes through while the library counts as not found.
    EXPECT_EQ(lines(r.result.out, "ZQCONN"), (std::vector<std::string>{"ZQCONN cc=2 rc=2195"}));
    // An empty log proves that the loader itself answered 2195, without entering the library.
    EXPECT_EQ(r.log, "");
}

TEST_F(ZqLoader, SkippedMessages) {
    for (const char* folder : {"", "lack", "full"}) {
        // In this scenario neither a failed nor a successful load gives a message, while the calls
        // still return their usual codes.
        DriverRun r = run("skip", folder, nullptr);
        EXPECT_EQ(r.result.exitCode, 0);
        EXPECT_EQ(lines(r.result.out, "MSG"), std::vector<std::string>{}) << folder << r.result.out;
        if (std::string(folder) == "full") {
            EXPECT_EQ(lines(r.result.out, "ZQ"), (std::vector<std::string>{"ZQOPEN cc=0 rc=0", "ZQINQ cc=0 rc=0"}));
        } else {
            EXPECT_EQ(lines(r.result.out, "ZQ"),
                      (std::vector<std::string>{"ZQOPEN cc=2 rc=2195", "ZQINQ cc=2 rc=2195"}));
        }
    }
}

TEST_F(ZqLoader, ConnectRetriesOn2059WhileTheThreadRests) {
    // The rule makes calls 1 to 3 of ZQCONN answer completion code 2 with reason 2059; the fourth
    // succeeds. The three waits between them must add up to at least 3003 ms, which is 1001 ms
    // each.
    DriverRun r = run("connect", "full", nullptr, "ZQCONN 1-3 2 2059\n");
    EXPECT_EQ(r.result.exitCode, 0);
    EXPECT_EQ(lines(r.result.out, "ZQCONN"), (std::vector<std::string>{"ZQCONN cc=0 rc=0"}));
    EXPECT_EQ(lines(r.result.out, "rest="),
              (std::vector<std::string>{"rest=seen state-after=4 elapsed-at-least-ms=3003 hconn=101"}));
    std::vector<std::string> msgs = lines(r.result.out, "MSG");
    // One 585 for the load and one 587 for the whole series of retries, not one for each refusal.
    ASSERT_EQ(msgs.size(), 2u) << r.result.out;
    EXPECT_EQ(msgs[0].rfind("MSG 585 ", 0), 0u);
    EXPECT_EQ(msgs[1].rfind("MSG 587", 0), 0u);
    EXPECT_EQ(lines(r.log).size(), 4u) << "three refusals and the call that succeeds";
}

TEST_F(ZqLoader, ConnectGivesUpAfterTenWaits) {
    // The star applies the rule to every call, so the retries can end only by their own limit. The
    // caller then gets the last refusal, 2059, unchanged.
    DriverRun r = run("connect", "full", nullptr, "ZQCONN * 2 2059\n");
    EXPECT_EQ(lines(r.result.out, "ZQCONN"), (std::vector<std::string>{"ZQCONN cc=2 rc=2059"}));
    EXPECT_EQ(lines(r.log).size(), 10u) << "the first call and nine repeats";
    EXPECT_EQ(lines(r.result.out, "MSG 587").size(), 1u);
}

TEST_F(ZqLoader, Reason2391CountsAsSuccess) {
    DriverRun r = run("connect", "full", nullptr, "ZQCONN * 1 2391\n");
    // The library answers completion code 1; the loader turns it into 0 but leaves the reason at
    // 2391, so the caller can still see it.
    EXPECT_EQ(lines(r.result.out, "ZQCONN"), (std::vector<std::string>{"ZQCONN cc=0 rc=2391"}));
    r = run("connectx", "full", nullptr, "ZQCONNX * 1 2391\n");
    EXPECT_EQ(lines(r.result.out, "ZQCONNX"), (std::vector<std::string>{"ZQCONNX cc=0 rc=2391"}));
    // Here the rule is for the second open alone: the first shows 0 and 0, the second keeps its
    // completion code 1.
    r = run("open2", "full", nullptr, "ZQOPEN 2 1 2391\n");
    EXPECT_EQ(lines(r.result.out, "ZQOPEN"), (std::vector<std::string>{"ZQOPEN cc=0 rc=0", "ZQOPEN cc=1 rc=2391"}))
        << "only the connects reinterpret 2391";
}

TEST_F(ZqLoader, EveryArgumentReachesTheLibraryUnchanged) {
    for (const char* client : {"true", "false"}) {
        DriverRun r = run("args", "full", client);
        EXPECT_EQ(r.result.exitCode, 0);
        // The driver prints the arguments it passes and the library logs those it receives; the
        // two lists must agree in order and content.
        std::vector<std::string> expected = lines(r.result.out, "CALL ");
        std::vector<std::string> calls = lines(r.log);
        ASSERT_EQ(calls.size(), 13u) << r.log;
        ASSERT_EQ(expected.size(), 13u);
        const std::string variant = std::string(client) == "true" ? "zqic" : "zqm";
        for (size_t k = 0; k < 13; ++k) {
            // "<variant> <name> 1 <args>" against "CALL <name> <args>".
            std::istringstream in(calls[k]);
            std::string v, name, n;
            in >> v >> name >> n;
            std::string rest;
            // The extraction stops before the blank that follows the count, so rest begins with it
            // and the joined text below has its separator. With no arguments rest is empty.
            std::getline(in, rest);
            EXPECT_EQ(v, variant);
            EXPECT_EQ(n, "1");
            EXPECT_EQ("CALL " + name + rest, expected[k]);
        }
        // Each library hands out its own connection handle, 101 or 202, so the value the driver
        // got back also shows which one answered.
        EXPECT_EQ(lines(r.result.out, "hconn="),
                  (std::vector<std::string>{variant == "zqm" ? "hconn=101" : "hconn=202"}));
    }
}

}  // namespace
