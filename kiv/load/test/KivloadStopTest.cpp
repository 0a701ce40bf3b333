// KivloadStopTest.cpp - a refresh stopped by an ending signal (SIGTERM,
// SIGINT, SIGHUP), and a refresh that a member of the apply path's group
// disturbs after the target was emptied.  The program runs as the apply
// program starts it; the test's copy exit holds at its start (writing its
// pid and its child's into a file), the test waits for that file and then
// signals kivload or acts as the member.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <grp.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KivloadLines.h"
#include "KivloadRunEnv.h"
#include "kivload_driver.h"

namespace kivloadtest {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string formatted(const char* format, int number, const char* name) {
    char line[512];
    std::snprintf(line, sizeof line, format, number, name);
    return line;
}

// Waits (bounded) until path exists; its content then.
std::string waitForFile(const std::string& path) {
    for (int i = 0; i < 6000; ++i) {
        if (zurtest::fileExists(path))
            return zurtest::readFile(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

// The pids the holding copy exit wrote: its own and its child's.
std::vector<pid_t> heldPids(const std::string& text) {
    std::istringstream in(text);
    std::vector<pid_t> pids;
    for (long p; in >> p;)
        pids.push_back(static_cast<pid_t>(p));
    return pids;
}

std::vector<std::string> runFolders(const std::string& applyPath) {
    std::vector<std::string> found;
    for (const std::string& e : zurtest::folderEntries(applyPath))
        if (e.rfind("kivload.", 0) == 0 && e != "kivload.ini")
            found.push_back(e);
    return found;
}

const char* const kEmptied =
    "  ERR: The target table was emptied but the refresh did not complete; rerun the full refresh";

// A DATALINK run (load type 4) with the test's copy exit, holding at its start.
struct HeldRun {
    KivloadRunEnv env;
    KivloadArgs args;
    std::map<std::string, std::optional<std::string>> vars;
    std::string hold;

    explicit HeldRun(bool exitIgnoresTerm = false, std::map<std::string, std::string> exitVars = {}) {
        env.sql("TGT", "INSERT INTO DEMOTGT.ITEMS (ID, NAME) VALUES (900, 'stale'), (901, 'stale')");
        args = env.args();
        args.loadxType = "4";
        args.dlCount = "1";
        hold = env.applyFile("held.pids");
        vars = {{"PATH", zurtest::buildPath("kiv/load/test/dlcopy") + ":/usr/bin:/bin"},
                {"KIVDLCOPY_HOLD", hold},
                {"ZUR_INSTANCE", env.instancePath()}};
        if (exitIgnoresTerm)
            vars["KIVDLCOPY_HOLD_TERM"] = "ignore";
        for (const auto& [name, value] : exitVars)
            vars[name] = value;
    }
    std::string messages() { return zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg")); }
    std::string trace() { return zurtest::readFile(env.applyFile("kivloadDEMOQUAL.trc")); }
};

// Ends the held exit's processes at the end of a test whatever happened
// (a kivload that did not stop them would leave them holding the test's
// output open).
struct EndsLeftovers {
    std::vector<pid_t> pids;
    ~EndsLeftovers() {
        // Only a process that is still the test's exit (a pid of an ended
        // one may have been taken by another process since).
        for (pid_t p : pids) {
            const std::string cmdline = "/proc/" + std::to_string(p) + "/cmdline";
            if (zurtest::fileExists(cmdline) && zurtest::readFile(cmdline).rfind("KIVDLCOPY", 0) == 0)
                ::kill(p, SIGKILL);
        }
    }
};

struct StopCase {
    const char* name;
    int signal;
    const char* signalName;
    bool exitIgnoresTerm;   // the copy exit needs SIGKILL
    std::string exitLine;   // what the message file says of the exit
    std::map<std::string, std::string> exitVars;  // how else the exit behaves
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class KivloadStopped : public ::testing::TestWithParam<StopCase> {};

// kivload, stopped while its copy exit runs (after the target was emptied),
// stops the exit and the exit's child (its process group; an exit that
// left the group; a child in a session of its own), removes its run folder
// and work files, writes why it ended (as the exit's wait status says),
// that the target was emptied, and its end lines, and ends with 98; no
// process of the run is left: kivload reaped them all.
TEST_P(KivloadStopped, WhileTheCopyExitRunsEndsInOrderWith98) {
    const StopCase& c = GetParam();
    HeldRun run(c.exitIgnoresTerm, c.exitVars);
    zurtest::PipedProcessOptions o;
    o.env = run.vars;
    o.workDir = run.env.applyPath();
    zurtest::PipedProcess kivload(run.args.commandLine(), o);
    const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
    ASSERT_EQ(exitPids.size(), 2u) << run.messages();
    EndsLeftovers leftovers{exitPids};
    // The exit holds: the target has been emptied, the run folder is there.
    EXPECT_EQ(run.env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "0\n");
    EXPECT_EQ(runFolders(run.env.applyPath()).size(), 1u);
    ASSERT_EQ(::kill(kivload.pid(), c.signal), 0);
    const zurtest::ProcessResult r = kivload.wait(60);

    const std::string messages = run.messages();
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 98) << messages;
    EXPECT_EQ(missingInOrder(splitLines(messages),
                             {" Export successful", " Connect to database TGT - connect successful",
                              "  ERR: copy_Datalink - KIVDLCOPY failed", "", c.exitLine.c_str(),
                              formatted(kivload::kMsgStoppedBySignal, c.signal, c.signalName), kEmptied,
                              " *** Exiting KIVLOAD : Return Code is: 98", "  -- Ended at: \"*"}),
              "")
        << messages;
    EXPECT_FALSE(contains(messages, " Load")) << messages;
    // Nothing of the run is left: no process, no run folder, no work file.
    // kivload reaped the exit and its child itself: they are gone at once.
    for (pid_t p : exitPids)
        EXPECT_TRUE(::kill(p, 0) != 0 && errno == ESRCH) << p;
    EXPECT_EQ(runFolders(run.env.applyPath()), std::vector<std::string>{});
    const std::string trace = run.trace();
    EXPECT_TRUE(contains(trace, "  Work folder removed: ")) << trace;
    EXPECT_TRUE(contains(trace, "Exiting KIVLOAD : Return Code is: 98\n")) << trace;
    EXPECT_FALSE(zurtest::fileExists(run.env.applyFile("KIVADEMOQUALDEMOSETCNTL.IXF")));
    EXPECT_EQ(run.env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "0\n");
}

const char* const kByTerm = "  ERR: KIVDLCOPY was stopped with SIGTERM, as kivload was asked to stop";
const char* const kByKill =
    "  ERR: KIVDLCOPY was stopped with SIGKILL, as kivload was asked to stop and it outlived SIGTERM by 5 seconds";

const StopCase kStopCases[] = {
    {"Sigterm", SIGTERM, "SIGTERM", false, kByTerm, {}},
    {"Sighup", SIGHUP, "SIGHUP", false, kByTerm, {}},
    {"SigintAndAnExitThatIgnoresSigterm", SIGINT, "SIGINT", true, kByKill, {}},
    {"SigtermAndAnExitThatEndsWithAStatusOnIt", SIGTERM, "SIGTERM", false,
     "  ERR: KIVDLCOPY ended with exit status 3 after kivload, asked to stop, sent it SIGTERM",
     {{"KIVDLCOPY_HOLD_TERM", "status"}}},
    {"SigtermAndAnExitThatLeftItsGroup", SIGTERM, "SIGTERM", false, kByTerm, {{"KIVDLCOPY_HOLD_GROUP", "leave"}}},
    {"SigintAndAnExitThatLeftItsGroupAndIgnoresSigterm", SIGINT, "SIGINT", true, kByKill,
     {{"KIVDLCOPY_HOLD_GROUP", "leave"}}},
    {"SigtermAndAChildInASessionOfItsOwn", SIGTERM, "SIGTERM", false, kByTerm, {{"KIVDLCOPY_HOLD_CHILD", "setsid"}}},
    {"SighupAndAChildInASessionOfItsOwnThatIgnoresSigterm", SIGHUP, "SIGHUP", true, kByKill,
     {{"KIVDLCOPY_HOLD_CHILD", "setsid"}}},
};

INSTANTIATE_TEST_SUITE_P(Kivload, KivloadStopped, ::testing::ValuesIn(kStopCases),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// The session of process p ("" when it is gone).
std::string sessionOf(pid_t p) {
    const std::string stat = "/proc/" + std::to_string(p) + "/stat";
    if (!zurtest::fileExists(stat))
        return "";
    const std::string text = zurtest::readFile(stat);
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return "";
    std::istringstream fields(text.substr(close + 1));
    std::string state, parent, group, session;
    fields >> state >> parent >> group >> session;
    return state == "Z" ? "" : session;
}

// The chain processes of a KIVDLCOPY_HOLD_CHILD=chain exit that are still
// there (their session the chain's, which its first process made).
std::vector<pid_t> chainAlive(const std::string& chainFile, pid_t first) {
    std::vector<pid_t> alive;
    for (pid_t p : heldPids(zurtest::readFile(chainFile)))
        if (sessionOf(p) == std::to_string(first))
            alive.push_back(p);
    return alive;
}

// A copy exit whose descendants keep replacing each other: a chain in a
// session of its own, each ignoring the ending signals, whose last process
// makes a new child as soon as any other ends.  kivload, stopped, freezes
// the whole tree before it kills it: when it ends, no process of the chain
// is left, and the message file says nothing of survivors.
TEST(KivloadStoppedWithAChain, NoProcessOfAChainThatReplacesItselfOutlivesKivload) {
    HeldRun run(false, {{"KIVDLCOPY_HOLD_CHILD", "chain"}, {"KIVDLCOPY_CHAIN_DEPTH", "5"}});
    const std::string chainFile = run.hold + ".chain";
    zurtest::PipedProcessOptions o;
    o.env = run.vars;
    o.workDir = run.env.applyPath();
    zurtest::PipedProcess kivload(run.args.commandLine(), o);
    const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
    ASSERT_EQ(exitPids.size(), 2u) << run.messages();
    // Whatever happens, the chain stops growing (its stop file made) and
    // what is left of it is ended.
    struct EndsChain {
        std::string hold, chainFile;
        pid_t first;
        ~EndsChain() {
            zurtest::writeFile(hold + ".stop", "");
            for (pid_t p : chainAlive(chainFile, first))
                ::kill(p, SIGKILL);
        }
    } endsChain{run.hold, chainFile, exitPids[1]};
    EndsLeftovers leftovers{exitPids};
    EXPECT_EQ(chainAlive(chainFile, exitPids[1]).size(), 5u);
    ASSERT_EQ(::kill(kivload.pid(), SIGTERM), 0);
    const zurtest::ProcessResult r = kivload.wait(60);

    const std::string messages = run.messages();
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 98) << messages;
    EXPECT_EQ(missingInOrder(splitLines(messages),
                             {"  ERR: copy_Datalink - KIVDLCOPY failed", "", kByTerm,
                              formatted(kivload::kMsgStoppedBySignal, SIGTERM, "SIGTERM"), kEmptied,
                              " *** Exiting KIVLOAD : Return Code is: 98"}),
              "")
        << messages;
    EXPECT_FALSE(contains(messages, "WRN:")) << messages;
    // kivload froze the whole chain before it ended any of it (the chain
    // made no process after the stop), and reaped it before it ended: none
    // of it is there.
    EXPECT_EQ(heldPids(zurtest::readFile(chainFile)).size(), 5u) << zurtest::readFile(chainFile);
    EXPECT_EQ(chainAlive(chainFile, exitPids[1]), std::vector<pid_t>{}) << zurtest::readFile(chainFile);
    const std::string trace = run.trace();
    EXPECT_TRUE(contains(trace, "  INF: Ended 5 process(es) that KIVDLCOPY left behind\n")) << trace;
    EXPECT_EQ(runFolders(run.env.applyPath()), std::vector<std::string>{});
}

// A process in a session of its own, ignoring the ending signals, with
// many sleeping children and three that keep sending SIGCONT to the whole
// group (each SIGCONT undoes a SIGSTOP not yet taken, so the freeze may
// never hold, and each pass over /proc reads every sleeper).  kivload
// kills the tree in rounds after the freeze, whatever the freeze reached:
// the first process's children, which become kivload's when it is
// killed, are killed too.  None of the group is there after kivload's end.
TEST(KivloadStoppedWithAChain, NoProcessOfAGroupThatKeepsContinuingItselfOutlivesKivload) {
    constexpr int kSleepers = 800;
    constexpr int kDepth = 1;  // the first process makes no chain below it
    constexpr size_t kAll = kSleepers + 3 + kDepth;
    HeldRun run(false, {{"KIVDLCOPY_HOLD_CHILD", "contchain"},
                        {"KIVDLCOPY_CHAIN_DEPTH", std::to_string(kDepth)},
                        {"KIVDLCOPY_CHAIN_PAD", std::to_string(kSleepers)}});
    const std::string chainFile = run.hold + ".chain";
    zurtest::PipedProcessOptions o;
    o.env = run.vars;
    o.workDir = run.env.applyPath();
    zurtest::PipedProcess kivload(run.args.commandLine(), o);
    const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
    ASSERT_EQ(exitPids.size(), 2u) << run.messages();
    struct EndsChain {
        std::string hold, chainFile;
        pid_t first;
        ~EndsChain() {
            zurtest::writeFile(hold + ".stop", "");
            for (pid_t p : chainAlive(chainFile, first))
                ::kill(p, SIGKILL);
        }
    } endsChain{run.hold, chainFile, exitPids[1]};
    EndsLeftovers leftovers{exitPids};
    EXPECT_EQ(chainAlive(chainFile, exitPids[1]).size(), kAll);
    ASSERT_EQ(::kill(kivload.pid(), SIGTERM), 0);
    const zurtest::ProcessResult r = kivload.wait(120);

    const std::string messages = run.messages();
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 98) << messages;
    EXPECT_EQ(missingInOrder(splitLines(messages),
                             {"  ERR: copy_Datalink - KIVDLCOPY failed", "", kByTerm,
                              formatted(kivload::kMsgStoppedBySignal, SIGTERM, "SIGTERM"), kEmptied,
                              " *** Exiting KIVLOAD : Return Code is: 98"}),
              "")
        << messages;
    EXPECT_FALSE(contains(messages, "WRN:")) << messages;
    // A process that kivload left would run on: none is there, looked at
    // until the bound.
    std::vector<pid_t> left = chainAlive(chainFile, exitPids[1]);
    for (int i = 0; i < 500 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = chainAlive(chainFile, exitPids[1]);
    }
    EXPECT_EQ(left.size(), 0u);
    const std::string trace = run.trace();
    EXPECT_TRUE(contains(trace, "  INF: Ended " + std::to_string(kAll) +
                                    " process(es) that KIVDLCOPY left behind\n"))
        << trace;
    EXPECT_FALSE(contains(trace, "WRN:")) << trace;
    EXPECT_EQ(runFolders(run.env.applyPath()), std::vector<std::string>{});
}

// A second ending signal while kivload stops its copy exit (SIGINT after
// SIGTERM, the exit ignoring SIGTERM so that the stop lasts until its
// SIGKILL) changes nothing: the message file names the signal that began
// the stop.
TEST(KivloadStoppedTwice, TheMessageNamesTheSignalThatBeganTheStop) {
    HeldRun run(true);
    zurtest::PipedProcessOptions o;
    o.env = run.vars;
    o.workDir = run.env.applyPath();
    zurtest::PipedProcess kivload(run.args.commandLine(), o);
    const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
    ASSERT_EQ(exitPids.size(), 2u) << run.messages();
    EndsLeftovers leftovers{exitPids};
    ASSERT_EQ(::kill(kivload.pid(), SIGTERM), 0);
    const std::string stopping =
        "  INF: Stopping KIVDLCOPY (process " + std::to_string(exitPids[0]) + ") on signal 15\n";
    bool began = false;
    for (int i = 0; i < 6000 && !began; ++i) {
        began = contains(run.trace(), stopping);
        if (!began)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(began) << run.trace();
    ASSERT_EQ(::kill(kivload.pid(), SIGINT), 0);
    const zurtest::ProcessResult r = kivload.wait(60);

    const std::string messages = run.messages();
    EXPECT_EQ(r.exitCode, 98) << messages;
    EXPECT_EQ(missingInOrder(splitLines(messages),
                             {"  ERR: copy_Datalink - KIVDLCOPY failed", "", kByKill,
                              formatted(kivload::kMsgStoppedBySignal, SIGTERM, "SIGTERM"), kEmptied,
                              " *** Exiting KIVLOAD : Return Code is: 98"}),
              "")
        << messages;
    EXPECT_FALSE(contains(messages, "SIGINT")) << messages;
}

// Ending signals that are already there when kivload starts (held by the
// caller's mask, which kivload lets through) end the run before its first
// step: the message file says so, the target is left as it was, exit 98.
// Two signals held together are taken lowest number first (the kernel
// keeps no order among pending signals): the message names the one kivload
// took, which began the stop, and only that one.
TEST(KivloadStoppedAtOnce, BeforeAnyStepLeavesTheTargetAsItWas) {
    struct Case {
        std::vector<int> sent;  // raised in this order while held
        int named;
        const char* name;
        const char* other;  // a signal name the message file must not hold
    };
    const Case cases[] = {
        {{SIGTERM}, SIGTERM, "SIGTERM", "SIGHUP"},
        {{SIGTERM, SIGHUP}, SIGHUP, "SIGHUP", "SIGTERM"},
        {{SIGINT, SIGTERM}, SIGINT, "SIGINT", "SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KivloadRunEnv env;
        env.sql("TGT", "INSERT INTO DEMOTGT.ITEMS (ID, NAME) VALUES (900, 'stale'), (901, 'stale')");
        const std::string before = env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS");
        KivloadArgs a = env.args();
        a.loadxType = "4";
        a.dlCount = "1";
        const std::vector<std::string> line = a.commandLine();
        const std::string instance = env.instancePath();
        const std::string applyPath = env.applyPath();
        const std::string exits = zurtest::buildPath("kiv/load/test/dlcopy") + ":/usr/bin:/bin";
        const int status = zurtest::runInChild([&] {
            ::setenv("ZUR_INSTANCE", instance.c_str(), 1);
            ::setenv("PATH", exits.c_str(), 1);
            if (::chdir(applyPath.c_str()) != 0)
                return 200;
            sigset_t held;
            sigemptyset(&held);
            for (int sig : c.sent)
                sigaddset(&held, sig);
            sigprocmask(SIG_BLOCK, &held, nullptr);
            for (int sig : c.sent)
                ::kill(::getpid(), sig);
            std::vector<char*> argv;
            for (const std::string& s : line)
                argv.push_back(const_cast<char*>(s.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            return 201;
        });
        const std::string messages = zurtest::readFile(env.applyFile("kivloadDEMOQUAL.msg"));
        EXPECT_EQ(status, 98) << messages;
        EXPECT_EQ(missingInOrder(splitLines(messages),
                                 {"  -- Target Table  : DEMOTGT.ITEMS *",
                                  formatted(kivload::kMsgStoppedBySignal, c.named, c.name),
                                  " *** Exiting KIVLOAD : Return Code is: 98", "  -- Ended at: \"*"}),
                  "")
            << messages;
        EXPECT_FALSE(contains(messages, c.other)) << messages;
        EXPECT_FALSE(contains(messages, "emptied")) << messages;
        EXPECT_FALSE(contains(messages, " Export")) << messages;
        EXPECT_EQ(env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), before);
        EXPECT_EQ(runFolders(env.applyPath()), std::vector<std::string>{});
    }
}

// A copy exit that ends as it should but leaves a child running in a
// session of its own: kivload (its subreaper) ends and reaps that child at
// the exit's end, says so in its trace only, and the refresh completes as
// any other: exit 0, the target loaded, nothing of it in the message file.
TEST(KivloadCopyExitLeftBehind, AChildInASessionOfItsOwnIsEndedAndTheRefreshCompletes) {
    HeldRun run(false, {{"KIVDLCOPY_HOLD_CHILD", "setsid-left"}});
    zurtest::PipedProcessOptions o;
    o.env = run.vars;
    o.workDir = run.env.applyPath();
    zurtest::PipedProcess kivload(run.args.commandLine(), o);
    const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
    ASSERT_EQ(exitPids.size(), 2u) << run.messages();
    EndsLeftovers leftovers{exitPids};
    ASSERT_EQ(::kill(exitPids[0], SIGUSR1), 0);
    const zurtest::ProcessResult r = kivload.wait(60);
    const std::string messages = run.messages();
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, 0) << messages;
    EXPECT_EQ(missingInOrder(splitLines(messages), {" Export successful", " Load*", " *** Exiting KIVLOAD : Return Code is: 0"}),
              "")
        << messages;
    EXPECT_FALSE(contains(messages, "KIVDLCOPY")) << messages;
    EXPECT_FALSE(contains(messages, "ERR:")) << messages;
    EXPECT_FALSE(contains(messages, "WRN:")) << messages;
    for (pid_t p : exitPids)
        EXPECT_TRUE(::kill(p, 0) != 0 && errno == ESRCH) << p;
    const std::string trace = run.trace();
    EXPECT_TRUE(contains(trace, "  INF: Ended 1 process(es) that KIVDLCOPY left behind\n")) << trace;
    EXPECT_EQ(run.env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"),
              run.env.rows("SRC", "SELECT COUNT(*) FROM DEMO.ITEMS"));
    EXPECT_EQ(runFolders(run.env.applyPath()), std::vector<std::string>{});
}


// Whether process p is there and not a zombie.
bool running(pid_t p) {
    const std::string stat = "/proc/" + std::to_string(p) + "/stat";
    if (!zurtest::fileExists(stat))
        return false;
    const std::string text = zurtest::readFile(stat);
    const size_t close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

// kivload started with a low limit of open files (soft and hard, so that
// it cannot raise it), its copy exit leaving a child in a session of its
// own.  Each limit either stops kivload before the exit is started (it
// cannot read its own processes: the exit is not run, nothing is left) or
// lets the exit run; a stop that then cannot read /proc for want of
// descriptors does not take that for "none left": a child left running is
// never left unsaid, the message file says that processes may be left,
// and why.  Over the limits tried, the exit runs at least once.
TEST(KivloadCopyExitLeftBehind, WithFewDescriptorsALeftChildIsEndedOrReported) {
    // The warning and, on its next line, what could not be read.
    const std::string mayBeLeft =
        "  WRN: process(es) that KIVDLCOPY left behind may still be there after kivload's stop of them; they "
        "may run on after kivload";
    const std::regex unread(R"(       \([0-9]+ entr(y|ies) of /proc could not be read, the first /proc/[0-9]+/stat: Too many open files\))");
    auto reported = [&](const std::string& messages) {
        const std::vector<std::string> lines = splitLines(messages);
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == mayBeLeft)
                return std::regex_match(lines[i + 1], unread);
        return false;
    };
    int exitsRun = 0;
    for (const int limit : {15, 16, 17, 18, 19}) {
        SCOPED_TRACE("open files " + std::to_string(limit));
        HeldRun run(false, {{"KIVDLCOPY_HOLD_CHILD", "setsid-left"}});
        zurtest::PipedProcessOptions o;
        o.env = run.vars;
        o.workDir = run.env.applyPath();
        std::vector<std::string> line = {"/bin/sh", "-c", "ulimit -n " + std::to_string(limit) + " && exec \"$@\"",
                                         "sh"};
        for (const std::string& a : run.args.commandLine())
            line.push_back(a);
        zurtest::PipedProcess kivload(line, o);
        // Either the exit holds (its pids written) or kivload ends first.
        for (int i = 0; i < 6000 && !zurtest::fileExists(run.hold) && kivload.running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!zurtest::fileExists(run.hold)) {
            const zurtest::ProcessResult r = kivload.wait(60);
            const std::string messages = run.messages();
            EXPECT_NE(r.exitCode, 0) << messages;
            EXPECT_FALSE(contains(run.trace(), "INF: Ended")) << run.trace();
            continue;
        }
        const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
        ASSERT_EQ(exitPids.size(), 2u) << run.messages();
        EndsLeftovers leftovers{exitPids};
        ASSERT_EQ(::kill(exitPids[0], SIGUSR1), 0);
        const zurtest::ProcessResult r = kivload.wait(120);
        const std::string messages = run.messages();
        EXPECT_EQ(r.termSignal, 0);
        ++exitsRun;
        if (running(exitPids[1])) {
            EXPECT_TRUE(reported(messages)) << messages;
        }
    }
    EXPECT_GT(exitsRun, 0);
}

}  // namespace
}  // namespace kivloadtest

namespace kivloadtest {
namespace {

// Run by root with an apply path of mode 0770 whose group is 65534's: a
// member of that group (uid and gid 65534), acting while the copy exit runs
// (the target emptied), can make the refresh fail - the group is trusted
// with the apply path's entries - but never silently: the run ends with a
// failure code, its message file says that the target was emptied, and
// nothing the member planted is written through or loaded.
TEST(KivloadGroupMember, AfterTheEmptyingFailsTheRefreshOnlyWithTheEmptiedTargetsMessage) {
    ZUR_SKIP_UNLESS_ROOT();
    struct Case {
        const char* name;
        std::function<int(const std::string& applyPath)> member;  // 0 when it did what it meant to
        int exitCode;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"a file of its own at the load's message file",
         [](const std::string& ap) {
             const int fd = ::open((ap + "/kivaLOADDEMOQUAL.msg").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
             return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
         },
         109, {" Load", "  *** KIVLOAD ERROR ***:  SQL0031N  The file *", " LOAD failed"}},
        {"a FIFO at the load's message file",
         [](const std::string& ap) { return ::mkfifo((ap + "/kivaLOADDEMOQUAL.msg").c_str(), 0666) == 0 ? 0 : 1; },
         109, {" Load", "  *** KIVLOAD ERROR ***:  SQL0031N  The file *", " LOAD failed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRun run;
        const std::string ap = run.env.applyPath();
        ASSERT_EQ(::chown(ap.c_str(), 0, 65534), 0);
        ASSERT_EQ(::chmod(ap.c_str(), 0770), 0);
        zurtest::PipedProcessOptions o;
        o.env = run.vars;
        o.workDir = ap;
        zurtest::PipedProcess kivload(run.args.commandLine(), o);
        const std::vector<pid_t> exitPids = heldPids(waitForFile(run.hold));
        ASSERT_EQ(exitPids.size(), 2u) << run.messages();
        EndsLeftovers leftovers{exitPids};
        EXPECT_EQ(run.env.rows("TGT", "SELECT COUNT(*) FROM DEMOTGT.ITEMS"), "0\n");
        EXPECT_EQ(zurtest::runInChild([&] {
                      if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                          return 200;
                      return c.member(ap);
                  }),
                  0);
        ASSERT_EQ(::kill(exitPids[0], SIGUSR1), 0);
        const zurtest::ProcessResult r = kivload.wait(60);
        const std::string messages = run.messages();
        EXPECT_EQ(r.termSignal, 0);
        EXPECT_EQ(r.exitCode, c.exitCode) << messages;
        std::vector<std::string> want = c.lines;
        want.push_back(kEmptied);
        want.push_back(" *** Exiting KIVLOAD : Return Code is: " + std::to_string(c.exitCode));
        EXPECT_EQ(missingInOrder(splitLines(messages), want), "") << messages;
        EXPECT_FALSE(contains(messages, "left unchanged")) << messages;
        EXPECT_EQ(runFolders(ap), std::vector<std::string>{});
        // What the member put at the name is left as it was.
        struct stat st {};
        ASSERT_EQ(::lstat((ap + "/kivaLOADDEMOQUAL.msg").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_size, 0);
    }
}

}  // namespace
}  // namespace kivloadtest
